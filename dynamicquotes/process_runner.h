// The process runner core: runs one child at a time with its standard output and error on one
// pipe, watches it by polling, cuts its output into lines and ends it on request. It has no thread
// of its own: one thread starts a child (Spawn), a watcher polls it (WatchUntilDone, then Cleanup),
// and any thread may stop it (Cleanup). Notifications are the five virtual operations.
//
// A child runs in a process group of its own with /dev/null as its standard input, and ends with
// this program however that ends (platform/bound_child.h); every run has pipes of its own, and no
// descriptor of ours leaks into a child. Every run has a number: a stop or
// clean-up names the run it is meant for and does nothing to a later one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include <sys/types.h>

// Raw values behind the component's enumerations, in enumeration order, each list closed by
// kTableEnd. kShowPaneled is no system value: it marks paneled mode.
inline constexpr int kTableEnd = 31416;
inline constexpr int kShowPaneled = 9872;
inline constexpr int kRawShowStates[] = {1, 7, 3, 0, kShowPaneled, kTableEnd};
inline constexpr uint32_t kRawPriorities[] = {0x20, 0x40, 0x80, 0x100, kTableEnd};

// Index of a raw value in its list; 0 when it is not listed.
int FindRawShowStateIndex(int raw);
int FindRawPriorityIndex(uint32_t raw);

class WynAppRunner
{
public:
    // Buffer sizes (the zero byte included); texts are cut to size - 1 bytes.
    static constexpr size_t kErrorTextSize = 1000;
    static constexpr size_t kTempDirSize = 260;
    static constexpr size_t kAppNameSize = 1000;
    static constexpr size_t kComlineArgsSize = 2000;
    static constexpr size_t kEnvironmentSize = 5000;
    static constexpr size_t kCurrentDirSize = 1000;
    static constexpr size_t kReadBufferSize = 1000;
    static constexpr size_t kLineBufferSize = 2000;
    static constexpr size_t kMaxLineLength = kLineBufferSize - 1;
    static constexpr size_t kMaxCommandLength = 1999;

    // Exit codes with a meaning of their own: still running, and "not read yet" in a poll.
    static constexpr uint32_t kStillActive = 259;
    static constexpr uint32_t kNoExitCode = static_cast<uint32_t>(-9);

    // How the child starts: the flags and show command of the last start and the descriptors
    // it gets as standard input, output and error. Linux shows no windows, so the show command
    // is kept for reading only.
    struct StartupInfo
    {
        uint32_t flags = 0; // 1: show command used; 0x100: standard handles used
        int showCommand = 1;
        int stdInput = -1;
        int stdOutput = -1;
        int stdError = -1;
    };

    // The child of the current run. The pid stays reserved until the child is reaped, and the
    // child is reaped only under processLock, so a signal never reaches a recycled pid. A child
    // the runner stops watching before it ends goes to the drain (platform/child_drain.h).
    struct ProcessInfo
    {
        pid_t pid = 0;
        int pidfd = -1;
        bool killSent = false;
        int forcedExitCode = -1; // the exit code a forced end reports, as the stop gives it
    };

    WynAppRunner();
    virtual ~WynAppRunner();
    WynAppRunner(const WynAppRunner&) = delete;
    WynAppRunner& operator=(const WynAppRunner&) = delete;

    bool CreatePipes();
    // Starts the child; a non-empty command line replaces ComlineArgs. True when it was started.
    bool Spawn(const char* commandLine);
    // The number of the last run started (0 before any).
    uint64_t CurrentRun() const;
    // Asks the watch of that run to end, ending the child (kill) or leaving it running; nothing
    // when another run has started since.
    void RequestStop(uint64_t run, bool kill);
    // Watches the current run until its child has ended and its output was read, or a stop.
    bool WatchUntilDone();
    // One look at the child: reads what is waiting or pauses; false when the watch is over.
    bool Poll();
    // Ends the current run: stops the child as asked (a timeout of -1 means killTimeout), then
    // closes the run, delivers its last line and reports its exit, unless another thread is doing
    // that.
    bool Cleanup(bool kill, int timeoutMs);
    // The same for the run of that number; nothing once another run has started.
    bool CleanupRun(uint64_t run, bool kill, int timeoutMs);
    void FeedOutput(const char* text);
    void FlushLine();

    void AddError(const char* message);
    void AddLastSystemError(); // the message for errno
    std::string TakeErrorText();
    bool HasErrors() const;

    void SetPriorityClass(uint32_t flags);

    // Window operations: Linux gives a child no window that this program could find or close,
    // so these find nothing and the stop signals the process group instead.
    bool FindMainWindow(pid_t processId);
    bool CloseMainWindow();
    bool RestoreParent();

    void WaitUntilIdle();
    // Returns once no other thread is still finishing the current run.
    void WaitUntilFinished();
    // True while this very thread is polling or finishing the run (a notification handler).
    bool InsideRunOnThisThread() const;
    // The child's pid while it is not reaped, else 0.
    pid_t ChildPid() const;

    // Copies text into one of the fixed buffers, cut at a character boundary to fit.
    static void CopyText(char* dest, size_t size, const std::string& text);

    // Notifications, in slot order; they do nothing here.
    virtual void NotifyLine(const char* line) { (void)line; }
    virtual void NotifyProcessBegins() {}
    virtual void NotifyProcessExits() {}
    virtual void NotifyTick() {}
    virtual void NotifyError() {}

    std::atomic<bool> pipesReady{false};
    std::atomic<bool> running{false};
    std::atomic<bool> handlesOpen{false};
    std::atomic<bool> exitPending{false};
    std::atomic<bool> killRequested{false};
    std::atomic<bool> detachRequested{false};
    char errorText[kErrorTextSize] = "";    // under errorLock
    char errorHandout[kErrorTextSize] = ""; // under errorLock
    bool lastWasLineEnd = false;
    char TempDir[kTempDirSize] = ""; // kept only: nothing here writes a batch file
    char AppName[kAppNameSize] = "";
    char ComlineArgs[kComlineArgsSize] = "";
    char EnvironmentStrings[kEnvironmentSize] = "";
    char CurrentDir[kCurrentDirSize] = "";
    bool RedirectStdio = true;
    int showState = 1;
    bool SendInputToOutput = false;
    bool deleteKills = true;
    std::atomic<uint32_t> priorityClass{0x20};
    std::atomic<int> killTimeout{5000};
    char readBuffer[kReadBufferSize] = {};
    char lineBuffer[kLineBufferSize] = "";
    std::atomic<int> sleepTime{50};
    std::atomic<uint32_t> exitCode{0};
    std::atomic<time_t> startTime{0};
    std::atomic<time_t> lastOutputTime{0};
    StartupInfo startupInfo;
    ProcessInfo processInfo; // under processLock
    // The child's standard input (/dev/null: nothing is ever written to a child) and the two
    // ends of the output pipe; the write end is closed here once the child holds it.
    int stdinRead = -1;
    int stdoutWrite = -1;
    int stdoutRead = -1;
    std::atomic<uint32_t> windowProcessId{0};
    std::atomic<uintptr_t> mainWindow{0};
    std::atomic<uintptr_t> previousParent{0};

private:
    enum class ChildState { Running, Exited, Failed };

    // The run lock keeps polling and finishing a run apart. It is only ever tried, never waited
    // for, by a thread that may be needed to deliver a line: the holder finishes the run.
    bool TryLockRun();
    void UnlockRun();
    // Releases a run lock that this thread took, on leaving the scope unless released before.
    class RunLockHold
    {
    public:
        explicit RunLockHold(WynAppRunner& runner) : runner(&runner) {}
        ~RunLockHold() { Release(); }
        RunLockHold(const RunLockHold&) = delete;
        RunLockHold& operator=(const RunLockHold&) = delete;
        void Release()
        {
            if (runner)
                runner->UnlockRun();
            runner = nullptr;
        }

    private:
        WynAppRunner* runner;
    };

    bool PollRun(uint64_t run);
    void EndWatch(uint64_t run);
    void FinishRun();
    void EndChild(int timeoutMs, uint64_t run);
    bool SignalChild(int signal, int forcedExitCode, uint64_t run);
    bool WaitForChildEnd(int timeoutMs);
    ChildState QueryChild(uint32_t& code);
    void ReleaseChild();
    void ApplyPriority();
    void ClosePipes();
    size_t BytesWaiting();
    void WaitForOutputOrEnd(int timeoutMs);
    void EmitLine();

    mutable std::mutex errorLock;
    std::mutex runLock;
    std::atomic<std::thread::id> runLockOwner{};
    mutable std::mutex processLock;
    std::condition_variable processChanged;
    int stopsInProgress = 0; // under processLock
    // Changed under processLock, together with the run's flags (running, handlesOpen, the stop
    // requests), so that a stop or clean-up can tell whether its run is still the current one.
    std::atomic<uint64_t> runNumber{0};
    size_t lineLength = 0;
    size_t continuationsToDrop = 0; // the rest of a character that met a full line
    bool outputClosed = false;      // the child's side of the pipe is closed
};
