// JPEG 2000 headers and decodes run in decoder processes: OpenJPEG can be neither stopped nor
// bounded from inside a process, and a file of a few hundred bytes can make it take gigabytes and
// minutes. A decoder process is this same program started again with a private first argument
// (told apart before main() runs, so it never starts Qt's GUI, and every program that shows
// pictures is its own decoder); it is a bound child (platform/bound_child.h), so it ends with the
// program however the program ends. For each job the kernel holds it to an address space and a
// processor time (RLIMIT_AS above what it held before the job, RLIMIT_CPU); the caller gives it a
// wall-clock time and watches its resident size (which binds where an allocator reserved its
// address space up front, as the sanitizers' do), and ends it (SIGKILL) past them or the moment
// its job is to stop. The pixels
// come back in a sealed memfd that the caller maps, already reduced to what the cell keeps, and
// only in the shape the caller asked for. A process stays for the next job unless its job failed;
// a process that ended is replaced by a new one at the next job.
#pragma once

#include "screen/jpeg2000_decoder.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// What a header read may take: the header of a picture at the pixel cap in tiles of 128 x 128
// sets up some 210 MB.
inline constexpr std::int64_t kJpeg2000HeaderBytes = std::int64_t(256) << 20;
inline constexpr int kJpeg2000HeaderSeconds = 10;
// What a decode may take at the most: every file that OpenJPEG's encoder makes at the pixel cap,
// decoded at the resolution that a cell of a 4K monitor needs, fits.
inline constexpr std::int64_t kJpeg2000MostDecodeBytes = std::int64_t(1) << 30;
inline constexpr int kJpeg2000DecodeSeconds = 30;
// The wall-clock time of a job: its processor time, three times over on a busy machine.
inline constexpr int kJpeg2000WallClockFactor = 3;

// What became of a job.
struct Jpeg2000Outcome
{
    enum class End {
        Done,
        Failed,      // the file could not be read or decoded
        OutOfMemory, // the job needed more memory than it was given
        Stopped,     // the caller asked it to stop
        TimeLimit,   // the process went past its processor or wall-clock time and was ended
        Died         // the process died otherwise, gave no answer that could be read, or could not start
    };
    End end = End::Failed;
    std::optional<Jpeg2000Picture> picture; // a header read
    DecodedPicture pixels;                  // a decode
    std::string problem;                    // for the debug log: why the process ended, when it did
};

// On any thread: the header of the JPEG 2000 file open as `fd`. `stop` is asked while the job
// runs; once it answers true the process is killed.
Jpeg2000Outcome ReadJpeg2000HeaderInProcess(int fd, const std::function<bool()>& stop);

// On any thread: DecodeJpeg2000 of the file open as `fd` in a decoder process that may take
// `memoryBytes` for it.
Jpeg2000Outcome DecodeJpeg2000InProcess(int fd, const Jpeg2000Picture& opened, const QRect& region, int shift,
                                        QSizeF keep, std::int64_t memoryBytes, const std::function<bool()>& stop);

// Starts decoder processes until `count` are alive, so that the first screen of JPEG 2000
// pictures does not wait for them (each takes tens of milliseconds to load the program's
// libraries). From any thread; returns once they are started, before they are ready.
void StartJpeg2000DecodersAhead(int count);

// The decoder processes alive now (for tests and benchmarks).
std::vector<pid_t> Jpeg2000DecoderProcesses();
