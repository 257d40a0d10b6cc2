#include "platform/process_setup.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define VL_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define VL_LEAK_CHECK 1
#endif
#endif

namespace {

constexpr int kSessionSignals[] = {SIGTERM, SIGHUP, SIGINT};

int signalPipe[2] = {-1, -1};
// The watchdog's own pipe: the byte written is the signal number.
int watchdogPipe[2] = {-1, -1};
std::atomic<int> signalsArrived{0};
std::atomic<void (*)()> emergencyUndo{nullptr};

// The watchdog and exit() may both come here; one undo at a time. Constant-initialised, so it is
// there for an exit() handler at any time.
std::mutex undoRunning;

void RunEmergencyUndo()
{
    const std::lock_guard lock(undoRunning);
    if (void (*undo)() = emergencyUndo.load())
        undo();
}

// Made on the main thread by SetEmergencyUndo: its destruction is the first thing an exit() on the
// main thread does. A return from main goes through here too, and the program never returns from
// main (EndProcess), so only an exit() that the program did not ask for finds an undo set.
class UndoFirstOnExit
{
public:
    // The first use makes the object, and so its destruction, part of this thread's exit.
    void Arm() {}
    ~UndoFirstOnExit()
    {
        if (emergencyUndo.load() == nullptr)
            return;
        RunEmergencyUndo();
        EndProcess(EXIT_FAILURE);
    }
};
thread_local UndoFirstOnExit undoFirstOnExit;

extern "C" void OnSessionSignal(int signalNumber)
{
    const int savedErrno = errno;
    ++signalsArrived;
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(signalPipe[1], &byte, 1);
    const char number = char(signalNumber);
    written = write(watchdogPipe[1], &number, 1);
    errno = savedErrno;
}

// Runs the undo on a thread of its own and waits for it at most `ms`: whatever the undo waits for
// (the mixer, another copy's file, a lock), the process still ends.
void RunEmergencyUndoWithin(int ms)
{
    static std::atomic<bool> finished{false};
    try {
        std::thread([] {
            RunEmergencyUndo();
            finished = true;
        }).detach();
    } catch (const std::system_error&) {
        return; // no thread to run it on: the end comes without it
    }
    for (int waited = 0; waited < ms && !finished; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The grace time: kGraceMs, or VISTALOOM_SESSION_GRACE_MS milliseconds (1 to 3600000) where that
// is set, as the tests of the program set it so that the orderly end of a slow run on a busy
// machine is not taken for a stuck one. Read once, when the watchdog starts.
int ReadGraceMs()
{
    const char* text = std::getenv("VISTALOOM_SESSION_GRACE_MS");
    if (text == nullptr || *text == '\0')
        return SessionEndSignals::kGraceMs;
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    return *end == '\0' && ms > 0 && ms <= 3600000 ? int(ms) : SessionEndSignals::kGraceMs;
}

int graceMs = SessionEndSignals::kGraceMs;

// Waits for a signal, then gives the main thread its grace time to end the process.
void Watchdog()
{
    char number = 0;
    while (read(watchdogPipe[0], &number, 1) != 1) {
        if (errno != EINTR)
            return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(graceMs));
    RunEmergencyUndoWithin(SessionEndSignals::kUndoMs);
    signal(number, SIG_DFL);
    kill(getpid(), number);
    _exit(128 + number);
}

void StartWatchdogOnce()
{
    static std::once_flag started;
    std::call_once(started, [] {
        graceMs = ReadGraceMs();
        if (pipe2(watchdogPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        // Blocking reads for the watchdog; the handler's writes stay non-blocking.
        fcntl(watchdogPipe[0], F_SETFL, fcntl(watchdogPipe[0], F_GETFL) & ~O_NONBLOCK);
        std::thread(Watchdog).detach();
        std::atexit(RunEmergencyUndo);
    });
}

} // namespace

void SetEmergencyUndo(void (*undo)())
{
    emergencyUndo = undo;
    if (undo != nullptr && gettid() == getpid())
        undoFirstOnExit.Arm();
}

void EndProcess(int status)
{
    std::fflush(nullptr);
#ifdef VL_LEAK_CHECK
    __lsan_do_leak_check();
#endif
    _exit(status);
}

void EnsureStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // open() returns the lowest free descriptor, which is this one.
            const int opened = open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != fd)
                close(opened);
        }
    }
}

void ReturnLargeBlocksToSystem()
{
    // glibc's initial threshold; setting it at all turns off the raising.
    constexpr int kLargeBlockBytes = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
}

void InstallSessionEndHandlers()
{
    if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    StartWatchdogOnce();
    struct sigaction action
    {};
    action.sa_handler = OnSessionSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kSessionSignals)
        sigaction(signalNumber, &action, nullptr);
}

SessionEndSignals::SessionEndSignals(QObject* parent) : QObject(parent)
{
    InstallSessionEndHandlers();
    if (signalPipe[0] < 0)
        return;
    // A byte already in the pipe (a signal during start-up) makes the notifier fire at the loop's
    // first look.
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SessionEndSignals::OnReadable);
}

SessionEndSignals::~SessionEndSignals()
{
    for (int signalNumber : kSessionSignals)
        signal(signalNumber, SIG_DFL);
}

bool SessionEndSignals::Pending()
{
    return signalsArrived > 0;
}

void SessionEndSignals::OnReadable()
{
    char buffer[16];
    while (read(signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    emit SessionEnding();
}
