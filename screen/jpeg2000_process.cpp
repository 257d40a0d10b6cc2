#include "screen/jpeg2000_process.h"

#include "platform/bound_child.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VL_ADDRESS_SANITIZER 1
#endif
#endif

extern char** environ;

namespace {

constexpr char kDecoderArgument[] = "--vistaloom-jpeg2000-decoder";
constexpr char kProgram[] = "/proc/self/exe"; // this same program, even once its file was replaced

// A process retires after this much processor time (its hard limit allows one more job), so that
// the limit of each job can still be set below the hard one.
constexpr int kRetireAfterSeconds = 600;
// Beyond a job's own bytes: the address space of OpenJPEG's code and of the job's stack.
constexpr std::int64_t kProcessBytes = std::int64_t(64) << 20;
constexpr std::chrono::milliseconds kStopCheck(50);
constexpr int kIdleBeforeTrimMs = 1000;

// How a decoder process ends on its own.
constexpr int kExitJobFailed = 70;      // after its reply: a process whose job failed is not reused
constexpr int kExitProcessorLimit = 71; // the job went past its processor time
constexpr int kExitBrokenRequest = 72;  // the show sent what is no request
constexpr int kExitNoLibrary = 73;      // OpenJPEG could not be loaded
constexpr int kExitNoLimits = 74;       // the limits could not be set

enum class Job : std::uint32_t { Header = 1, Decode = 2 };
enum class Result : std::uint32_t { Done = 1, Failed = 2, OutOfMemory = 3 };

// The messages between the processes: plain values, sent whole (one datagram each); a decode's
// request comes with the file's descriptor, its reply with the pixels' memfd.
struct Request
{
    std::uint64_t sequence = 0;
    Job job = Job::Header;
    std::uint32_t seconds = 0;
    std::uint64_t memoryBytes = 0;
    Jpeg2000Picture opened;
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    std::int32_t shift = 0;
    double keepAcross = 0, keepDown = 0;
};

struct Reply
{
    std::uint64_t sequence = 0;
    Result result = Result::Failed;
    std::uint32_t retiring = 0;
    Jpeg2000Picture picture;
    std::int32_t width = 0, height = 0;
};

static_assert(std::is_trivially_copyable_v<Request> && std::is_trivially_copyable_v<Reply>);

constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

// One message and at most one descriptor. The number of bytes (0 at the end), or -1.
ssize_t Send(int socket, const void* message, std::size_t size, int fd)
{
    iovec part{const_cast<void*>(message), size};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* rights = CMSG_FIRSTHDR(&header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &fd, sizeof(int));
    }
    ssize_t sent;
    do
        sent = ::sendmsg(socket, &header, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent;
}

// A message of exactly `size` bytes and at most one descriptor (`fd`, -1 without; any other is
// closed). The bytes received, 0 at the end, -1 on an error.
ssize_t Receive(int socket, void* message, std::size_t size, int& fd)
{
    fd = -1;
    iovec part{message, size};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t got;
    do
        got = ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    for (cmsghdr* c = got >= 0 ? CMSG_FIRSTHDR(&header) : nullptr; c != nullptr; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int received = -1;
            std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            if (fd < 0)
                fd = received;
            else
                ::close(received);
        }
    }
    if (got > 0 && (std::size_t(got) != size || (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0)) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        return -1;
    }
    return got;
}

// --- The decoder process ----------------------------------------------------------------------

std::int64_t AddressSpaceBytes()
{
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return std::int64_t(pages) * ::sysconf(_SC_PAGESIZE);
}

rlim_t ProcessorSecondsUsed()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1); // whole seconds, rounded up
}

extern "C" void OnProcessorLimit(int)
{
    _exit(kExitProcessorLimit);
}

// The pixels in a memfd sealed against any change, so that the show can map it safely; -1 when
// there is no memory for it.
int PixelsInMemfd(const QImage& image)
{
    const int fd = ::memfd_create("vistaloom-jpeg2000", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    const std::size_t row = std::size_t(image.width()) * 4;
    bool written = ::ftruncate(fd, off_t(row * std::size_t(image.height()))) == 0;
    for (int y = 0; written && y < image.height(); ++y) {
        std::size_t done = 0;
        while (written && done < row) {
            const ssize_t put = ::pwrite(fd, image.constScanLine(y) + done, row - done, off_t(row * y + done));
            written = put > 0 || (put < 0 && errno == EINTR);
            done += put > 0 ? std::size_t(put) : 0;
        }
    }
    if (!written || ::fcntl(fd, F_ADD_SEALS, kSeals | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Reply RunJob(const Request& request, int fd, int& pixels)
{
    Reply reply;
    reply.sequence = request.sequence;
    if (request.job == Job::Header) {
        if (const std::optional<Jpeg2000Picture> picture = ReadJpeg2000Header(fd)) {
            reply.picture = *picture;
            reply.result = Result::Done;
        }
        return reply;
    }
    const QRect region(request.left, request.top, request.width, request.height);
    const QSizeF keep(request.keepAcross, request.keepDown);
    const DecodedPicture decoded = DecodeJpeg2000(fd, request.opened, region, request.shift, keep);
    if (decoded.image.isNull())
        return reply;
    pixels = PixelsInMemfd(decoded.image);
    if (pixels < 0)
        return reply;
    reply.width = decoded.image.width();
    reply.height = decoded.image.height();
    reply.result = Result::Done;
    return reply;
}

// Serves the requests that come on `socket` until the show goes.
[[noreturn]] void ServeDecoder(int socket)
{
    ::prctl(PR_SET_NAME, "vl-jpeg2000");
    ::signal(SIGXCPU, OnProcessorLimit);
    ::signal(SIGPIPE, SIG_IGN);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // The hard limits, set before OpenJPEG is loaded; each job lowers the soft ones to its own.
    const rlim_t addressSpace = rlim_t(AddressSpaceBytes() + kProcessBytes + kJpeg2000MostDecodeBytes);
    const rlimit space{addressSpace, addressSpace};
    const rlim_t processor = ProcessorSecondsUsed() + kRetireAfterSeconds + kJpeg2000DecodeSeconds + 1;
    const rlimit time{processor, processor};
    if (::setrlimit(RLIMIT_AS, &space) != 0 || ::setrlimit(RLIMIT_CPU, &time) != 0)
        _exit(kExitNoLimits);
    if (!LoadOpenJpeg())
        _exit(kExitNoLibrary);
    const rlim_t processorAtStart = ProcessorSecondsUsed();
    for (;;) {
        // The memory of the jobs before stays for the next one, which comes at once in a screen's
        // burst of decodes; it goes back to the system once no job came for a while.
        pollfd waiting{socket, POLLIN, 0};
        if (::poll(&waiting, 1, kIdleBeforeTrimMs) == 0)
            ::malloc_trim(0);
        Request request;
        int fd = -1;
        const ssize_t got = Receive(socket, &request, sizeof request, fd);
        if (got == 0)
            _exit(0); // the show went
        if (got < 0 || fd < 0)
            _exit(kExitBrokenRequest);
        const rlimit jobSpace{
            rlim_t(std::min<std::int64_t>(addressSpace, AddressSpaceBytes() + std::int64_t(request.memoryBytes))),
            addressSpace};
        const rlimit jobTime{std::min(processor, ProcessorSecondsUsed() + request.seconds), processor};
        ::setrlimit(RLIMIT_AS, &jobSpace);
        ::setrlimit(RLIMIT_CPU, &jobTime);
        Reply reply;
        reply.sequence = request.sequence;
        int pixels = -1;
        errno = 0;
        try {
            reply = RunJob(request, fd, pixels);
            if (reply.result == Result::Failed && errno == ENOMEM)
                reply.result = Result::OutOfMemory;
        } catch (const std::bad_alloc&) {
            reply.result = Result::OutOfMemory;
        } catch (...) {
        }
        ::close(fd);
        reply.retiring = ProcessorSecondsUsed() - processorAtStart > kRetireAfterSeconds ? 1 : 0;
        Send(socket, &reply, sizeof reply, pixels);
        if (pixels >= 0)
            ::close(pixels);
        if (reply.result != Result::Done)
            _exit(kExitJobFailed);
        if (reply.retiring != 0)
            _exit(0);
    }
}

bool IsSocket(int fd)
{
    struct stat status
    {};
    return ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

// Told apart before main() runs (glibc hands the arguments to constructors): a decoder process
// never runs the program's own start-up, nor a test's or a benchmark's.
__attribute__((constructor)) void ServeWhenStartedAsDecoder(int argc, char** argv, char**)
{
    if (argc == 2 && argv != nullptr && std::strcmp(argv[1], kDecoderArgument) == 0 && IsSocket(STDIN_FILENO))
        ServeDecoder(STDIN_FILENO);
}

// --- The show's side ----------------------------------------------------------------------------

// The resident size of the process `pid`, in bytes; 0 when it cannot be read.
std::int64_t ResidentBytes(pid_t pid)
{
    long pages[2] = {0, 0};
    const std::string path = "/proc/" + std::to_string(pid) + "/statm";
    if (FILE* statm = std::fopen(path.c_str(), "re")) {
        if (std::fscanf(statm, "%ld %ld", &pages[0], &pages[1]) != 2)
            pages[1] = 0;
        std::fclose(statm);
    }
    return std::int64_t(pages[1]) * ::sysconf(_SC_PAGESIZE);
}

std::string SignalName(int number)
{
    const char* name = sigabbrev_np(number);
    return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(number);
}

// The decoder process's environment: this program's own. Under AddressSanitizer an allocation past
// the process's limits gives null, as glibc's does, rather than end the process with a report.
std::vector<std::string> DecoderEnvironment()
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        entries.emplace_back(*entry);
#ifdef VL_ADDRESS_SANITIZER
    const std::string key = "ASAN_OPTIONS=";
    const auto options = std::find_if(entries.begin(), entries.end(),
                                      [&key](const std::string& entry) { return entry.rfind(key, 0) == 0; });
    if (options == entries.end())
        entries.push_back(key + "allocator_may_return_null=1");
    else
        *options += ":allocator_may_return_null=1";
#endif
    return entries;
}

// A decoder process, used by one thread at a time.
class DecoderProcess
{
public:
    // Nothing when it cannot be started; `why` then says why.
    static std::unique_ptr<DecoderProcess> Start(std::string& why)
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            why = std::string("no socket: ") + std::strerror(errno);
            return nullptr;
        }
        const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        BoundChild child;
        child.program = kProgram;
        child.arguments = {"vistaloom-jpeg2000", kDecoderArgument};
        child.environment = DecoderEnvironment();
        child.standardInput = ends[1];
        child.standardOutput = nothing;
        const pid_t pid = SpawnBoundChild(child);
        const int error = errno;
        ::close(ends[1]);
        if (nothing >= 0)
            ::close(nothing);
        if (pid <= 0) {
            ::close(ends[0]);
            why = std::string("could not start: ") + std::strerror(error);
            return nullptr;
        }
        return std::unique_ptr<DecoderProcess>(new DecoderProcess(pid, ends[0]));
    }

    // Ended (SIGKILL to its group) unless it ended on its own, and reaped.
    ~DecoderProcess()
    {
        End(true);
        ::close(socket_);
    }
    DecoderProcess(const DecoderProcess&) = delete;
    DecoderProcess& operator=(const DecoderProcess&) = delete;

    pid_t Pid() const { return pid_; }
    bool Healthy() const { return status_ < 0 && !broken_; }

    // Idle, and still there to take a job: neither ended (it is reaped then) nor sending anything.
    bool StillWaiting()
    {
        pollfd quiet{socket_, POLLIN, 0};
        if (!Healthy() || ::poll(&quiet, 1, 0) != 0) {
            End(true);
            return false;
        }
        // Looked at without reaping it: it leaves the table of bound children first.
        siginfo_t ended{};
        if (::waitid(P_PID, id_t(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid_) {
            End(false);
            return false;
        }
        return true;
    }

    enum class Answer { Replied, NotSent, Stopped, TimedOut, OverMemory, Ended, Broken };

    // Sends the request with the descriptor `fd` and waits for the reply, asking `stop` meanwhile.
    // The kernel holds the process to the job's address space; its resident size is watched here
    // too, for allocators that reserve their address space up front (the sanitizers').
    Answer Ask(Request& request, int fd, Reply& reply, int& pixels, const std::function<bool()>& stop,
               std::chrono::steady_clock::time_point deadline)
    {
        pixels = -1;
        request.sequence = ++sequence_;
        const std::int64_t resident = ResidentBytes(pid_) + std::int64_t(request.memoryBytes);
        if (Send(socket_, &request, sizeof request, fd) != ssize_t(sizeof request))
            return Answer::NotSent;
        for (;;) {
            pollfd readable{socket_, POLLIN, 0};
            const int ready = ::poll(&readable, 1, int(kStopCheck.count()));
            if (ready > 0) {
                const ssize_t got = Receive(socket_, &reply, sizeof reply, pixels);
                if (got == 0) {
                    End(false);
                    return Answer::Ended;
                }
                if (got < 0 || reply.sequence != request.sequence) {
                    broken_ = true;
                    return Answer::Broken;
                }
                return Answer::Replied;
            }
            if (ready < 0 && errno != EINTR) {
                broken_ = true;
                return Answer::Broken;
            }
            if (stop && stop()) {
                End(true);
                return Answer::Stopped;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                End(true);
                return Answer::TimedOut;
            }
            if (ResidentBytes(pid_) > resident) {
                End(true);
                return Answer::OverMemory;
            }
        }
    }

    bool EndedForTime() const
    {
        return status_ >= 0 && WIFEXITED(status_) && WEXITSTATUS(status_) == kExitProcessorLimit;
    }

    // What ended it, for the debug log.
    std::string HowItEnded() const
    {
        if (status_ < 0)
            return "is still running";
        if (WIFSIGNALED(status_))
            return "was ended by " + SignalName(WTERMSIG(status_)) +
                   (WTERMSIG(status_) == SIGKILL ? " (its processor time limit, or the system out of memory)" : "");
        switch (WEXITSTATUS(status_)) {
        case kExitProcessorLimit:
            return "went past its processor time limit";
        case kExitNoLibrary:
            return "could not load OpenJPEG";
        case kExitNoLimits:
            return "could not set its limits";
        case kExitBrokenRequest:
            return "was sent a broken request";
        default:
            return "ended with status " + std::to_string(WEXITSTATUS(status_));
        }
    }

private:
    DecoderProcess(pid_t pid, int socket) : pid_(pid), socket_(socket) {}

    // Reaps the process, first killing it with what it started when `kill`; once only.
    void End(bool kill)
    {
        if (status_ >= 0)
            return;
        // Its id may go to another process once it is reaped: no signal goes to it after that.
        if (kill)
            ::killpg(pid_, SIGKILL);
        ForgetBoundChild(pid_);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        status_ = status;
    }

    pid_t pid_;
    int socket_;
    std::uint64_t sequence_ = 0;
    int status_ = -1; // its wait status once reaped
    bool broken_ = false;
};

// The processes that wait for a job. Never destroyed: a worker may use one at the end of the run,
// and the processes end with the program anyway.
class Pool
{
public:
    static Pool& Instance()
    {
        static auto* pool = new Pool;
        return *pool;
    }

    // An idle process, one being started ahead once it is there, or a new one.
    std::unique_ptr<DecoderProcess> Take(std::string& why)
    {
        for (;;) {
            std::unique_ptr<DecoderProcess> process;
            {
                std::unique_lock lock(mutex_);
                started_.wait(lock, [this] { return !idle_.empty() || starting_ == 0; });
                if (idle_.empty())
                    break;
                process = std::move(idle_.back());
                idle_.pop_back();
            }
            if (process->StillWaiting()) {
                std::lock_guard lock(mutex_);
                busy_.push_back(process->Pid());
                return process;
            }
        }
        std::unique_ptr<DecoderProcess> process = DecoderProcess::Start(why);
        if (process) {
            std::lock_guard lock(mutex_);
            busy_.push_back(process->Pid());
        }
        return process;
    }

    // Back to the pool when it can take another job; ended (killed and reaped) otherwise.
    void Give(std::unique_ptr<DecoderProcess> process, bool again)
    {
        {
            std::lock_guard lock(mutex_);
            if (const auto at = std::find(busy_.begin(), busy_.end(), process->Pid()); at != busy_.end())
                busy_.erase(at);
            if (again && process->Healthy()) {
                idle_.push_back(std::move(process));
                started_.notify_one();
                return;
            }
        }
        process.reset();
    }

    void StartAhead(int count)
    {
        int missing = 0;
        {
            std::lock_guard lock(mutex_);
            missing = std::max(0, count - int(idle_.size() + busy_.size()) - starting_);
            starting_ += missing;
        }
        for (; missing > 0; --missing) {
            std::string why;
            std::unique_ptr<DecoderProcess> process = DecoderProcess::Start(why);
            std::lock_guard lock(mutex_);
            --starting_;
            if (process)
                idle_.push_back(std::move(process));
            started_.notify_all();
        }
    }

    std::vector<pid_t> Alive() const
    {
        std::lock_guard lock(mutex_);
        std::vector<pid_t> pids = busy_;
        for (const auto& process : idle_)
            pids.push_back(process->Pid());
        return pids;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable started_; // a process came back or was started ahead
    std::vector<std::unique_ptr<DecoderProcess>> idle_;
    std::vector<pid_t> busy_;
    int starting_ = 0; // started ahead, not yet there
};

// The pixels of a memfd, mapped: a read-only picture that unmaps them when it goes.
struct Mapping
{
    void* address;
    std::size_t bytes;
};

QImage MappedPixels(int fd, QSize size)
{
    const std::size_t bytes = std::size_t(size.width()) * 4 * std::size_t(size.height());
    if (fd < 0 || size.isEmpty())
        return {};
    const int seals = ::fcntl(fd, F_GET_SEALS);
    struct stat status
    {};
    if (seals < 0 || (seals & kSeals) != kSeals || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        std::size_t(status.st_size) != bytes)
        return {};
    void* address = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED)
        return {};
    auto* mapping = new (std::nothrow) Mapping{address, bytes};
    if (mapping == nullptr) {
        ::munmap(address, bytes);
        return {};
    }
    QImage image(
        static_cast<const uchar*>(address), size.width(), size.height(), qsizetype(size.width()) * 4,
        QImage::Format_RGB32,
        [](void* info) {
            auto* mapped = static_cast<Mapping*>(info);
            ::munmap(mapped->address, mapped->bytes);
            delete mapped;
        },
        mapping);
    if (image.isNull()) {
        ::munmap(address, bytes);
        delete mapping;
    }
    return image;
}

Jpeg2000Outcome Run(Request request, int fd, const std::function<bool()>& stop)
{
    Jpeg2000Outcome outcome;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(request.seconds * kJpeg2000WallClockFactor);
    // A process that waited in the pool may have ended meanwhile: it never got the job, and
    // another one takes it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string why;
        std::unique_ptr<DecoderProcess> process = Pool::Instance().Take(why);
        if (!process) {
            outcome.end = Jpeg2000Outcome::End::Died;
            outcome.problem = "the JPEG 2000 decoder process " + why;
            return outcome;
        }
        Reply reply;
        int pixels = -1;
        const DecoderProcess::Answer answer = process->Ask(request, fd, reply, pixels, stop, deadline);
        if (answer == DecoderProcess::Answer::NotSent && attempt == 0) {
            Pool::Instance().Give(std::move(process), false);
            continue;
        }
        if (answer != DecoderProcess::Answer::Replied) {
            outcome.end = answer == DecoderProcess::Answer::Stopped      ? Jpeg2000Outcome::End::Stopped
                          : answer == DecoderProcess::Answer::OverMemory ? Jpeg2000Outcome::End::OutOfMemory
                          : answer == DecoderProcess::Answer::TimedOut || process->EndedForTime()
                              ? Jpeg2000Outcome::End::TimeLimit
                              : Jpeg2000Outcome::End::Died;
            const std::string seconds = std::to_string(request.seconds * kJpeg2000WallClockFactor);
            if (answer == DecoderProcess::Answer::OverMemory)
                outcome.problem = "the JPEG 2000 decoder process held more than the " +
                                  std::to_string(request.memoryBytes >> 20) + " MiB it was given, and was ended";
            else if (answer == DecoderProcess::Answer::TimedOut)
                outcome.problem = "the JPEG 2000 decoder process took longer than " + seconds + " s and was ended";
            else if (answer == DecoderProcess::Answer::Ended)
                outcome.problem = "the JPEG 2000 decoder process " + process->HowItEnded();
            else if (answer != DecoderProcess::Answer::Stopped)
                outcome.problem = "the JPEG 2000 decoder process gave no answer that could be read, and was ended";
            Pool::Instance().Give(std::move(process), false);
            return outcome;
        }
        Pool::Instance().Give(std::move(process), reply.retiring == 0 && reply.result == Result::Done);
        if (reply.result == Result::OutOfMemory) {
            outcome.end = Jpeg2000Outcome::End::OutOfMemory;
            outcome.problem = "the JPEG 2000 decoder process ran out of the " +
                              std::to_string(request.memoryBytes >> 20) + " MiB it was given";
        } else if (reply.result == Result::Done && request.job == Job::Header) {
            if (reply.picture.Plausible()) {
                outcome.end = Jpeg2000Outcome::End::Done;
                outcome.picture = reply.picture;
            } else {
                outcome.problem = "the JPEG 2000 decoder process described a picture that OpenJPEG never gives";
            }
        } else if (reply.result == Result::Done) {
            // Only pixels of the shape asked for are taken.
            const Jpeg2000Shape shape =
                Jpeg2000DecodeShape(request.opened, QRect(request.left, request.top, request.width, request.height),
                                    request.shift, QSizeF(request.keepAcross, request.keepDown));
            if (QSize(reply.width, reply.height) == shape.size)
                outcome.pixels.image = MappedPixels(pixels, shape.size);
            if (!outcome.pixels.image.isNull()) {
                outcome.pixels.region = shape.region;
                outcome.end = Jpeg2000Outcome::End::Done;
            } else {
                outcome.problem = "the JPEG 2000 decoder process sent pixels of another shape than asked for";
            }
        }
        if (pixels >= 0)
            ::close(pixels);
        return outcome;
    }
    outcome.end = Jpeg2000Outcome::End::Died;
    outcome.problem = "the JPEG 2000 decoder process ended before it took the job";
    return outcome;
}

} // namespace

Jpeg2000Outcome ReadJpeg2000HeaderInProcess(int fd, const std::function<bool()>& stop)
{
    Request request;
    request.job = Job::Header;
    request.memoryBytes = std::uint64_t(kJpeg2000HeaderBytes);
    request.seconds = kJpeg2000HeaderSeconds;
    return Run(request, fd, stop);
}

Jpeg2000Outcome DecodeJpeg2000InProcess(int fd, const Jpeg2000Picture& opened, const QRect& region, int shift,
                                        QSizeF keep, std::int64_t memoryBytes, const std::function<bool()>& stop)
{
    Request request;
    request.job = Job::Decode;
    request.memoryBytes = std::uint64_t(std::clamp<std::int64_t>(memoryBytes, 0, kJpeg2000MostDecodeBytes));
    request.seconds = kJpeg2000DecodeSeconds;
    request.opened = opened;
    request.left = region.left();
    request.top = region.top();
    request.width = region.width();
    request.height = region.height();
    request.shift = shift;
    request.keepAcross = keep.isEmpty() ? 0 : keep.width();
    request.keepDown = keep.isEmpty() ? 0 : keep.height();
    return Run(request, fd, stop);
}

void StartJpeg2000DecodersAhead(int count)
{
    Pool::Instance().StartAhead(count);
}

std::vector<pid_t> Jpeg2000DecoderProcesses()
{
    return Pool::Instance().Alive();
}
