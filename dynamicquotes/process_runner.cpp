#include "dynamicquotes/process_runner.h"

#include "dynamicquotes/command_words.h"
#include "platform/bound_child.h"
#include "platform/child_drain.h"
#include "platform/program_lookup.h"
#include "platform/text_encoding.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage guards.
extern "C" {
#include <sys/pidfd.h>
}

namespace {

// How long a forced end may take before the child is left to be reaped later (a process stuck
// in the kernel does not die at once).
constexpr int kDeathWaitMs = 2000;

size_t Utf8SequenceLength(unsigned char c)
{
    if (c >= 0xC2 && c <= 0xDF)
        return 2;
    if (c >= 0xE0 && c <= 0xEF)
        return 3;
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    return 1;
}

bool IsUtf8Continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Where the text's last character begins when it is a UTF-8 sequence that still lacks bytes; the
// text's length otherwise.
size_t IncompleteUtf8Tail(const char* text, size_t length)
{
    size_t start = length;
    while (start > 0 && length - start < 3 && IsUtf8Continuation(static_cast<unsigned char>(text[start - 1])))
        --start;
    if (start == 0)
        return length;
    const size_t lead = start - 1;
    return length - lead < Utf8SequenceLength(static_cast<unsigned char>(text[lead])) ? lead : length;
}

// Keeps a descriptor clear of 0 to 2, so that handing it to a child as a standard handle never
// lands on itself (dup2 of a descriptor onto itself keeps its close-on-exec flag).
int AboveStandardDescriptors(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int saved = errno;
    close(fd);
    errno = saved;
    return moved;
}

void CloseDescriptor(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Windows priority classes as nice values; unknown classes run at normal priority.
int NiceForPriorityClass(uint32_t flags)
{
    switch (flags) {
    case 0x40:
        return 19; // idle
    case 0x4000:
        return 10; // below normal
    case 0x8000:
        return -5; // above normal
    case 0x80:
        return -10; // high
    case 0x100:
        return -20; // realtime
    default:
        return 0;
    }
}

uint32_t ExitCodeOf(const siginfo_t& info, int forcedExitCode)
{
    if (info.si_code == CLD_EXITED)
        return static_cast<uint32_t>(info.si_status);
    if (info.si_status == SIGKILL && forcedExitCode >= 0)
        return static_cast<uint32_t>(forcedExitCode);
    return static_cast<uint32_t>(128 + info.si_status); // the shell's code for a signal
}

// The environment block: one entry per line of the text (CR, LF or CR LF end a line).
std::vector<std::string> EnvironmentEntries(const char* text)
{
    std::vector<std::string> entries;
    std::string line;
    for (const char* p = text;; ++p) {
        if (*p == '\r' || *p == '\n' || *p == '\0') {
            if (!line.empty())
                entries.push_back(line);
            line.clear();
            if (*p == '\0')
                break;
        } else {
            line += *p;
        }
    }
    return entries;
}

} // namespace

int FindRawShowStateIndex(int raw)
{
    for (int i = 0; kRawShowStates[i] != kTableEnd; ++i)
        if (kRawShowStates[i] == raw)
            return i;
    return 0;
}

int FindRawPriorityIndex(uint32_t raw)
{
    for (int i = 0; kRawPriorities[i] != kTableEnd; ++i)
        if (kRawPriorities[i] == raw)
            return i;
    return 0;
}

WynAppRunner::WynAppRunner()
{
    SetPriorityClass(0x20);
}

WynAppRunner::~WynAppRunner()
{
    const uint64_t run = CurrentRun();
    RequestStop(run, deleteKills);
    // Nobody watches a run any more once its runner goes: end it here, or leave it to the drain.
    CleanupRun(run, deleteKills, 100);
    WaitUntilIdle();
    ClosePipes();
}

void WynAppRunner::CopyText(char* dest, size_t size, const std::string& text)
{
    // Never cut a UTF-8 character in half.
    const size_t length = vl::Utf8CutPosition(text, size - 1);
    std::memcpy(dest, text.data(), length);
    dest[length] = '\0';
}

bool WynAppRunner::TryLockRun()
{
    if (runLockOwner.load() == std::this_thread::get_id())
        return false;
    if (!runLock.try_lock())
        return false;
    runLockOwner = std::this_thread::get_id();
    return true;
}

void WynAppRunner::UnlockRun()
{
    runLockOwner = std::thread::id();
    runLock.unlock();
}

bool WynAppRunner::InsideRunOnThisThread() const
{
    return runLockOwner.load() == std::this_thread::get_id();
}

void WynAppRunner::WaitUntilFinished()
{
    if (InsideRunOnThisThread())
        return;
    std::lock_guard finished(runLock);
}

pid_t WynAppRunner::ChildPid() const
{
    std::lock_guard guard(processLock);
    return processInfo.pid;
}

bool WynAppRunner::CreatePipes()
{
    stdinRead = AboveStandardDescriptors(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (stdinRead < 0) {
        AddError("Cannot create stdin pipe.");
        return false;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        AddError("Cannot create stdout pipe.");
        CloseDescriptor(stdinRead);
        return false;
    }
    stdoutRead = AboveStandardDescriptors(ends[0]);
    stdoutWrite = AboveStandardDescriptors(ends[1]);
    if (stdoutRead < 0 || stdoutWrite < 0) {
        AddError("Cannot create stdout pipe.");
        CloseDescriptor(stdoutRead);
        CloseDescriptor(stdoutWrite);
        CloseDescriptor(stdinRead);
        return false;
    }
    // The watch never blocks on a read.
    fcntl(stdoutRead, F_SETFL, fcntl(stdoutRead, F_GETFL) | O_NONBLOCK);
    startupInfo.stdInput = stdinRead;
    startupInfo.stdOutput = stdoutWrite;
    startupInfo.stdError = stdoutWrite;
    outputClosed = false;
    pipesReady = true;
    return true;
}

void WynAppRunner::ClosePipes()
{
    CloseDescriptor(stdinRead);
    CloseDescriptor(stdoutWrite);
    CloseDescriptor(stdoutRead);
    startupInfo.stdInput = startupInfo.stdOutput = startupInfo.stdError = -1;
    pipesReady = false;
}

bool WynAppRunner::Spawn(const char* commandLine)
{
    exitCode = 0;
    startTime = 0;
    lastOutputTime = 0;
    windowProcessId = 0;
    mainWindow = 0;
    previousParent = 0;

    // A run that is still being finished counts as running: its handles are not ours to reuse.
    if (running || handlesOpen || exitPending || !TryLockRun()) {
        AddError("Unable to spawn new process because prior process is still running.");
        return false;
    }
    RunLockHold hold(*this);

    lastWasLineEnd = false;
    lineLength = 0;
    lineBuffer[0] = '\0';
    continuationsToDrop = 0;
    {
        std::lock_guard guard(errorLock);
        errorText[0] = '\0';
    }

    if (!pipesReady && !CreatePipes())
        return false;

    if (commandLine && *commandLine) {
        if (std::strlen(commandLine) >= kComlineArgsSize) {
            AddError("Unable to create process:");
            errno = E2BIG;
            AddLastSystemError();
            ClosePipes();
            return false;
        }
        CopyText(ComlineArgs, kComlineArgsSize, commandLine);
    }

    // The command text as the child would see it: the program (quoted when it holds a space)
    // and the arguments, or the arguments alone when they name the program too.
    std::string command;
    if (*AppName && *ComlineArgs) {
        std::string app = AppName;
        if (app.find(' ') != std::string::npos && app[0] != '"')
            app = '"' + app + '"';
        command = app + ' ' + ComlineArgs;
    } else if (!*AppName) {
        command = ComlineArgs;
    }
    if (command.size() > kMaxCommandLength) {
        AddError("Unable to create process:");
        errno = E2BIG;
        AddLastSystemError();
        ClosePipes();
        return false;
    }
    std::vector<std::string> words =
        command.empty() && *AppName ? std::vector<std::string>{AppName} : SplitCommandWords(command);
    if (words.empty()) {
        AddError("Unable to create process:");
        errno = ENOENT;
        AddLastSystemError();
        ClosePipes();
        return false;
    }
    startupInfo.flags = 1 | (RedirectStdio ? 0x100 : 0);
    startupInfo.showCommand = showState == kShowPaneled ? 2 : showState;

    // A process group of its own, so that a stop reaches its children too; it ends with this
    // program, however that ends.
    BoundChild child;
    child.program = *AppName ? std::string(AppName) : vl::ProgramToStart(words[0]);
    child.arguments = std::move(words);
    child.environment = EnvironmentEntries(EnvironmentStrings);
    child.folder = CurrentDir;
    child.standardInput = stdinRead;
    if (RedirectStdio)
        child.standardOutput = child.standardError = stdoutWrite;
    const pid_t pid = SpawnBoundChild(child);
    const int spawnError = pid > 0 ? 0 : errno;

    int pidfd = -1;
    if (spawnError == 0) {
        pidfd = pidfd_open(pid, 0);
        if (pidfd < 0) {
            const int saved = errno;
            // Without a handle the child cannot be watched safely: end it at once.
            killpg(pid, SIGKILL);
            kill(pid, SIGKILL);
            ForgetBoundChild(pid);
            waitpid(pid, nullptr, 0);
            errno = saved;
        } else {
            pidfd = AboveStandardDescriptors(pidfd);
        }
    } else {
        errno = spawnError;
    }
    if (pidfd < 0) {
        const int saved = errno;
        AddError("Unable to create process:");
        errno = saved;
        AddLastSystemError();
        ClosePipes();
        return false;
    }

    // The child holds its ends now; ours would keep the pipe from ever reporting its end.
    CloseDescriptor(stdoutWrite);
    CloseDescriptor(stdinRead);
    outputClosed = false;
    startTime = time(nullptr);
    lastOutputTime = 0;
    FindMainWindow(pid);
    previousParent = 0;
    {
        std::lock_guard guard(processLock);
        processInfo = ProcessInfo{};
        processInfo.pid = pid;
        processInfo.pidfd = pidfd;
        ++runNumber;
        killRequested = false;
        detachRequested = false;
        running = true;
        handlesOpen = true;
        exitPending = true;
        ApplyPriority();
    }
    // Still holding the run: a stop from the handler or from another thread meanwhile leaves the
    // finishing to the watch, and no exit is reported before the start.
    NotifyProcessBegins();
    return true;
}

uint64_t WynAppRunner::CurrentRun() const
{
    return runNumber;
}

void WynAppRunner::RequestStop(uint64_t run, bool kill)
{
    std::lock_guard guard(processLock);
    if (runNumber != run)
        return;
    if (kill)
        killRequested = true;
    else
        detachRequested = true;
}

// The watch of that run is over; a later run keeps its own.
void WynAppRunner::EndWatch(uint64_t run)
{
    std::lock_guard guard(processLock);
    if (runNumber == run)
        running = false;
}

bool WynAppRunner::WatchUntilDone()
{
    const uint64_t run = CurrentRun();
    std::memset(readBuffer, 0, sizeof readBuffer);
    while (CurrentRun() == run && running && !killRequested && !detachRequested) {
        if (!PollRun(run)) {
            EndWatch(run);
            break;
        }
    }
    return true;
}

WynAppRunner::ChildState WynAppRunner::QueryChild(uint32_t& code)
{
    std::lock_guard guard(processLock);
    if (processInfo.pidfd < 0) {
        errno = ECHILD;
        return ChildState::Failed;
    }
    siginfo_t info{};
    if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(processInfo.pidfd), &info,
               WEXITED | WNOHANG | WNOWAIT) != 0)
        return ChildState::Failed;
    if (info.si_pid == 0)
        return ChildState::Running;
    code = ExitCodeOf(info, processInfo.forcedExitCode);
    return ChildState::Exited;
}

size_t WynAppRunner::BytesWaiting()
{
    if (outputClosed || stdoutRead < 0)
        return 0;
    int waiting = 0;
    if (ioctl(stdoutRead, FIONREAD, &waiting) != 0 || waiting < 0)
        return 0;
    return static_cast<size_t>(waiting);
}

void WynAppRunner::WaitForOutputOrEnd(int timeoutMs)
{
    // The pause of an idle poll ends early when output arrives or the child ends.
    pollfd watched[2] = {{processInfo.pidfd, POLLIN, 0}, {stdoutRead, POLLIN, 0}};
    const nfds_t count = outputClosed || stdoutRead < 0 ? 1 : 2;
    if (poll(watched, count, std::max(timeoutMs, 0)) > 0 && count == 2 && (watched[1].revents & (POLLHUP | POLLERR)) &&
        BytesWaiting() == 0)
        outputClosed = true; // only the child's end is left to wait for
}

bool WynAppRunner::Poll()
{
    return PollRun(CurrentRun());
}

bool WynAppRunner::PollRun(uint64_t run)
{
    // Only a clean-up that finishes this very run takes the run lock while it is open (or a
    // start, once it is over): either way the watch is over.
    if (!TryLockRun())
        return false;
    RunLockHold hold(*this);
    if (runNumber != run || !handlesOpen)
        return false;

    exitCode = kNoExitCode;
    uint32_t code = kNoExitCode;
    const ChildState state = QueryChild(code);
    if (state == ChildState::Failed) {
        const int saved = errno;
        AddError("GetExitCodeProcess error:");
        errno = saved;
        AddLastSystemError();
        return false;
    }
    exitCode = state == ChildState::Running ? kStillActive : code;

    size_t waiting = BytesWaiting();
    if (waiting == 0 && state == ChildState::Exited)
        return false; // the child has ended and all it wrote was read
    if (waiting == 0) {
        WaitForOutputOrEnd(sleepTime);
        waiting = BytesWaiting();
    }
    // Once a stop is asked for, the watch reads nothing more: what the child writes from then on
    // goes to the drain, and no line waits for a main thread that may not be taking lines.
    while (waiting > 0 && !killRequested && !detachRequested) {
        lastOutputTime = time(nullptr);
        const ssize_t got = read(stdoutRead, readBuffer, std::min(waiting, kReadBufferSize - 1));
        if (got <= 0)
            break; // counted but not readable: try again at the next poll
        readBuffer[got] = '\0';
        waiting -= static_cast<size_t>(got);
        FeedOutput(readBuffer);
    }
    NotifyTick();
    return true;
}

void WynAppRunner::EmitLine()
{
    lineBuffer[lineLength] = '\0';
    NotifyLine(lineBuffer);
    lineLength = 0;
    lineBuffer[0] = '\0';
}

void WynAppRunner::FeedOutput(const char* text)
{
    if (!pipesReady)
        return;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\n' && lastWasLineEnd)
            continue;
        if (continuationsToDrop > 0) {
            if (IsUtf8Continuation(c)) {
                --continuationsToDrop;
                continue;
            }
            continuationsToDrop = 0;
        }
        if (c != '\r' && c != '\n') {
            if (lineLength < kMaxLineLength) {
                lastWasLineEnd = false;
                lineBuffer[lineLength++] = static_cast<char>(c);
                continue;
            }
            // The character that meets a full line is dropped, all of its bytes. When this byte
            // continues a UTF-8 character that the line ends with, that character is the one cut
            // and goes whole; any other last byte (a Windows-1252 letter, say) stays in the line.
            if (IsUtf8Continuation(c)) {
                const size_t start = IncompleteUtf8Tail(lineBuffer, lineLength);
                if (start < lineLength) {
                    continuationsToDrop =
                        Utf8SequenceLength(static_cast<unsigned char>(lineBuffer[start])) - (lineLength - start) - 1;
                    lineLength = start;
                }
            } else {
                continuationsToDrop = Utf8SequenceLength(c) - 1;
            }
        }
        lastWasLineEnd = true;
        EmitLine();
    }
}

void WynAppRunner::FlushLine()
{
    if (lineLength > 0)
        EmitLine();
}

bool WynAppRunner::Cleanup(bool kill, int timeoutMs)
{
    return CleanupRun(CurrentRun(), kill, timeoutMs);
}

bool WynAppRunner::CleanupRun(uint64_t run, bool kill, int timeoutMs)
{
    if (timeoutMs == -1)
        timeoutMs = killTimeout;
    bool wasRunning;
    bool detach;
    {
        std::lock_guard guard(processLock);
        if (runNumber != run)
            return true; // a later run is not this clean-up's business
        wasRunning = running;
        detach = detachRequested;
    }
    if (!detach)
        CloseMainWindow();
    if (wasRunning && kill && !detach) {
        EndChild(timeoutMs, run);
        EndWatch(run);
    } else if (wasRunning && detach && previousParent != 0) {
        RestoreParent();
    }
    // The run lock is taken only for this run while it is open, so that neither the watch of a
    // later run nor a start ever meets a clean-up that has nothing to do.
    bool finish = false;
    {
        std::lock_guard guard(processLock);
        finish = runNumber == run && handlesOpen && TryLockRun();
    }
    if (finish) {
        RunLockHold hold(*this);
        FinishRun();
    }
    EndWatch(run);
    return true;
}

// Runs with the run lock held, so it happens once per run whichever clean-up gets there first.
void WynAppRunner::FinishRun()
{
    if (handlesOpen) {
        // The child and its pipe are handed over before the last line is delivered, so that a
        // child left running never waits on the delivery.
        ReleaseChild();
        ClosePipes();
        FlushLine();
    }
    running = false;
    if (exitPending.exchange(false))
        NotifyProcessExits();
}

void WynAppRunner::EndChild(int timeoutMs, uint64_t run)
{
    {
        std::lock_guard guard(processLock);
        if (runNumber != run || processInfo.pid <= 0)
            return;
        ++stopsInProgress;
    }
    if (timeoutMs == 0) {
        SignalChild(SIGKILL, 0, run);
    } else {
        // The close request; then, unless the timeout is negative, the end of the whole group.
        SignalChild(SIGTERM, -1, run);
        if (timeoutMs > 0) {
            const bool ended = WaitForChildEnd(timeoutMs);
            SignalChild(SIGKILL, ended ? -1 : 1, run);
        }
    }
    std::lock_guard guard(processLock);
    --stopsInProgress;
    processChanged.notify_all();
}

bool WynAppRunner::SignalChild(int signal, int forcedExitCode, uint64_t run)
{
    std::lock_guard guard(processLock);
    // Only an unreaped child of this run: its pid and group id cannot have been recycled.
    if (runNumber != run || processInfo.pid <= 0 || processInfo.pidfd < 0)
        return false;
    if (forcedExitCode >= 0 && processInfo.forcedExitCode < 0) {
        siginfo_t info{};
        if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(processInfo.pidfd), &info,
                   WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == 0)
            processInfo.forcedExitCode = forcedExitCode;
    }
    if (signal == SIGKILL)
        processInfo.killSent = true;
    killpg(processInfo.pid, signal);
    // The child itself too, should it have left its group.
    pidfd_send_signal(processInfo.pidfd, signal, nullptr, 0);
    return true;
}

bool WynAppRunner::WaitForChildEnd(int timeoutMs)
{
    int handle;
    {
        std::lock_guard guard(processLock);
        if (processInfo.pidfd < 0)
            return true;
        handle = fcntl(processInfo.pidfd, F_DUPFD_CLOEXEC, 3);
    }
    if (handle < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ended = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watched{handle, POLLIN, 0};
        const int ready = poll(&watched, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready > 0) {
            ended = true;
            break;
        }
        if (ready == 0 || errno != EINTR)
            break;
    }
    close(handle);
    return ended;
}

void WynAppRunner::ReleaseChild()
{
    int leftRunning = -1;
    {
        std::unique_lock guard(processLock);
        // A stop that is still ending the child goes first, so that its signals reach the group
        // before the group's id is given back.
        processChanged.wait(guard, [this] { return stopsInProgress == 0; });
        if (processInfo.pid > 0) {
            // The child is reaped below, or left running and handed to the drain, which reaps it.
            ForgetBoundChild(processInfo.pid);
            siginfo_t info{};
            auto reap = [&] {
                info = siginfo_t{};
                return waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(processInfo.pidfd), &info,
                              WEXITED | WNOHANG) == 0 &&
                       info.si_pid != 0;
            };
            bool reaped = reap();
            if (!reaped && processInfo.killSent) {
                guard.unlock();
                WaitForChildEnd(kDeathWaitMs);
                guard.lock();
                reaped = reap();
            }
            if (reaped) {
                exitCode = ExitCodeOf(info, processInfo.forcedExitCode);
                close(processInfo.pidfd);
            } else {
                exitCode = kStillActive; // left running (a detach)
                leftRunning = processInfo.pidfd;
            }
            processInfo = ProcessInfo{};
        }
        handlesOpen = false;
    }
    // Whoever may still write to the output pipe (a child left running, or processes that the
    // child started) must neither block nor die of a broken pipe: the drain takes it, and reaps a
    // child left running when it ends.
    ChildDrain::Instance().Adopt(leftRunning, stdoutRead);
    stdoutRead = -1;
}

void WynAppRunner::AddError(const char* message)
{
    {
        std::lock_guard guard(errorLock);
        const size_t length = std::strlen(errorText);
        const size_t separator = length > 0 ? 2 : 0;
        if (length + separator + std::strlen(message) < kErrorTextSize) {
            if (separator)
                std::strcat(errorText, "\r\n");
            std::strcat(errorText, message);
        }
    }
    NotifyError();
}

void WynAppRunner::AddLastSystemError()
{
    char text[256];
    AddError(strerror_r(errno, text, sizeof text));
}

std::string WynAppRunner::TakeErrorText()
{
    std::lock_guard guard(errorLock);
    std::memcpy(errorHandout, errorText, sizeof errorHandout);
    errorText[0] = '\0';
    return errorHandout;
}

bool WynAppRunner::HasErrors() const
{
    std::lock_guard guard(errorLock);
    return errorText[0] != '\0';
}

void WynAppRunner::SetPriorityClass(uint32_t flags)
{
    priorityClass = flags;
    std::lock_guard guard(processLock);
    ApplyPriority();
}

// With processLock held. Raising the priority needs privileges; without them it stays as it is.
void WynAppRunner::ApplyPriority()
{
    if (processInfo.pid > 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(processInfo.pid), NiceForPriorityClass(priorityClass));
}

bool WynAppRunner::FindMainWindow(pid_t processId)
{
    // No top-level window of a child can be found here, so, as for any child without a visible
    // window, neither a window nor its process id is kept.
    (void)processId;
    mainWindow = 0;
    windowProcessId = 0;
    return false;
}

bool WynAppRunner::CloseMainWindow()
{
    return mainWindow == 0;
}

bool WynAppRunner::RestoreParent()
{
    previousParent = 0;
    return true;
}

void WynAppRunner::WaitUntilIdle()
{
    while ((running || handlesOpen) && !InsideRunOnThisThread())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
