// Decoding on worker threads, so that the main thread never waits for pixels. As soon as an image
// cell has its file, a worker opens it and reads its header (a movie's frame count too). At the
// reveal the cell draws its random numbers and fits the picture on the main thread, then a worker
// decodes just the part that the cell shows and reduces it to what the cell keeps before handing
// it over: that part at the smallest halving that still covers the zoom (the fast memory mode),
// or the cell's own bitmap (the minimal memory mode). Large PNG, TIFF and BMP pictures are reduced
// a band of rows at a time as they are decoded. So a screen holds its pictures at the cells'
// sizes, plus the decodes in progress (each its reduced part and a band, or a picture decoded
// whole), which share a budget of bytes. A job catches whatever its
// decoder throws: the cell then shows nothing, as for a broken picture.
//
// The workers live as long as the process and are never waited for: when the program ends, the
// jobs are abandoned (AbandonPictureWork) and the process ends without running static destructors
// (EndProcess in platform/process_setup.h), so a decode still in progress neither holds up the end
// nor sees what it uses destroyed.
#pragma once

#include "screen/picture_source.h"
#include "screen/resample.h"

#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct PictureHeader
{
    QSize fullSize;     // upright; empty when the file cannot be read or is refused
    int frameCount = 0; // movies only
};

// What a cell asks of the pixels, in full-size pixels of the upright picture.
struct PixelRequest
{
    QRectF shown;     // the part of the picture that the cell shows
    double scale = 1; // decoded pixels per full-size pixel that it needs
    QSize render;     // not empty: `shown` rendered with `filter` into a bitmap of exactly this size
    ResampleFilter filter = ResampleFilter::FastLinear;
    int movieFrame = 0; // movies only
    // Where the two directions need different scales (a stretched picture), each one's, across
    // and down: what the decode keeps is halved in each direction on its own. Empty: `scale`.
    QSizeF axisScale;
    QSizeF KeptScale() const { return axisScale.isEmpty() ? QSizeF(scale, scale) : axisScale; }
};

class PictureAhead : public std::enable_shared_from_this<PictureAhead>
{
public:
    // Queues the header of `path` (a movie when `movie`) for a worker.
    static std::shared_ptr<PictureAhead> Start(const std::string& path, bool movie);
    // A file still open (read for its header, never decoded) is closed on a worker: closing a
    // movie costs milliseconds that the main thread, which drops most cells, does not wait.
    ~PictureAhead();
    const std::string& Path() const { return path_; }

    // The header, once a worker has read it; read here instead when no worker has begun it. Empty
    // at once when the job was abandoned.
    const PictureHeader& Header();
    // A worker has read the header, or it never will (the job was abandoned); a worker that has
    // read it also wakes the main thread, so that a wait there for more messages ends.
    bool HeaderDone() const;

    // Queues the decode, once per job, after Header(). `arrived` runs on the main thread once the
    // pixels are there, unless the job was cancelled first.
    void RequestPixels(const PixelRequest& request, std::function<void()> arrived);
    bool PixelsRequested() const { return pixelsRequested_; }
    bool PixelsDone() const;
    // The pixels once done (a null image when the picture could not be decoded).
    DecodedPicture TakePixels();

    // On the main thread: the cell no longer needs it. Nothing queued is decoded any more, and
    // `arrived` is not called.
    void Cancel();

private:
    PictureAhead(std::string path, bool movie);
    // Cancelled, or abandoned with all the jobs started before.
    bool Dropped() const;
    void RunHeader(); // once, on whichever thread claims it first
    void RunPixels(const PixelRequest& request);
    void Deliver(); // on the main thread

    const std::string path_;
    const bool movie_;
    const std::uint64_t generation_; // of the jobs; AbandonPictureWork starts a new one
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> headerClaimed_{false};
    bool pixelsRequested_ = false;          // main thread only
    std::function<void()> arrived_;         // main thread only
    std::unique_ptr<PictureSource> source_; // from the header to the decode, used by one thread at a time
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool headerDone_ = false;
    bool pixelsDone_ = false;
    PictureHeader header_;
    DecodedPicture pixels_;
};

// How files are opened for the workers; tests replace it (an empty opener restores the real one).
using PictureOpener = std::function<std::unique_ptr<PictureSource>(const std::string& path, bool movie)>;
void SetPictureOpener(PictureOpener opener);

// On the main thread, when the program ends: every job started so far is dropped. Queued ones are
// not run, decodes in progress stop at their next read or packet (or are left to finish unseen),
// and nothing waits for them any more: a header that is not there yet reads as a broken
// picture's, and no pixels are delivered. Jobs started afterwards run as usual.
void AbandonPictureWork();

// Worker threads: one per processor that the process may run on, less one for the main thread,
// and at least one.
int PictureWorkerCount();

// For a picture list that names `pictures` JPEG 2000 files: starts a JPEG 2000 decoder process for
// each worker (no more than there are such pictures) ahead of the first of them, on a worker. From
// any thread.
void StartJpeg2000DecodingAhead(std::int64_t pictures);

// Bytes that the decodes in progress may hold together; a larger decode waits to run alone. A
// picture decoded whole (a GIF, a 6000 x 6000 one holds 137 MiB) runs beside the band decodes of
// others, but not beside a second one of its size: a screen of them never holds more than a
// couple of pictures whole. A JPEG 2000 decode counts the memory its decoder process is given
// (and a second try with the most a decode may take waits to run alone).
inline constexpr std::int64_t kDecodeBudgetBytes = std::int64_t(256) << 20;
// The most bytes that decodes in progress held together so far, or since the last reset (for
// benchmarks and tests).
std::int64_t PeakDecodeBytes();
void ResetPeakDecodeBytes();
