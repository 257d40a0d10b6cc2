#include "dynamicquotes/process_runner.h"

#include "dynamicquotes/command_words.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage guards.
extern "C" {
#include <sys/pidfd.h>
}

extern char** environ;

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
    if (deleteKills)
        killRequested = true;
    else
        detachRequested = true;
    // Nobody watches a run any more once its runner goes: end or leave it here.
    Cleanup(deleteKills, 100);
    WaitUntilIdle();
    ClosePipes();
    ReapDetachedChildren(true);
}

void WynAppRunner::CopyText(char* dest, size_t size, const std::string& text)
{
    size_t length = std::min(text.size(), size - 1);
    // Never cut a UTF-8 character in half.
    if (length < text.size())
        while (length > 0 && IsUtf8Continuation(static_cast<unsigned char>(text[length])))
            --length;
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

    killRequested = false;
    detachRequested = false;
    lastWasLineEnd = false;
    lineLength = 0;
    lineBuffer[0] = '\0';
    skipContinuation = false;
    {
        std::lock_guard guard(errorLock);
        errorText[0] = '\0';
    }
    ReapDetachedChildren(false);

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

    std::vector<std::string> environment = EnvironmentEntries(EnvironmentStrings);
    std::vector<char*> environmentBlock;
    for (std::string& entry : environment)
        environmentBlock.push_back(entry.data());
    environmentBlock.push_back(nullptr);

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
    const std::string program = *AppName ? std::string(AppName) : words[0];
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);

    startupInfo.flags = 1 | (RedirectStdio ? 0x100 : 0);
    startupInfo.showCommand = showState == kShowPaneled ? 2 : showState;

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that a stop reaches its children too; a clean signal state,
    // whatever this program ignores or blocks.
    sigset_t noSignals, allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &allSignals);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdinRead, STDIN_FILENO);
    if (RedirectStdio) {
        posix_spawn_file_actions_adddup2(&actions, stdoutWrite, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, stdoutWrite, STDERR_FILENO);
    }
    if (*CurrentDir)
        posix_spawn_file_actions_addchdir_np(&actions, CurrentDir);
    // Descriptors that other code opened without close-on-exec stay here too.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    pid_t pid = 0;
    const int spawnError = posix_spawnp(&pid, program.c_str(), &actions, &attributes, arguments.data(),
                                        environment.empty() ? environ : environmentBlock.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    int pidfd = -1;
    if (spawnError == 0) {
        pidfd = pidfd_open(pid, 0);
        if (pidfd < 0) {
            const int saved = errno;
            // Without a handle the child cannot be watched safely: end it at once.
            killpg(pid, SIGKILL);
            kill(pid, SIGKILL);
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
    {
        std::lock_guard guard(processLock);
        processInfo = ProcessInfo{};
        processInfo.pid = pid;
        processInfo.pidfd = pidfd;
        ++runNumber;
        ApplyPriority();
    }

    running = true;
    handlesOpen = true;
    startTime = time(nullptr);
    lastOutputTime = 0;
    FindMainWindow(pid);
    previousParent = 0;
    exitPending = true;
    hold.Release();
    NotifyProcessBegins();
    return true;
}

bool WynAppRunner::WatchUntilDone()
{
    std::memset(readBuffer, 0, sizeof readBuffer);
    while (running && !killRequested && !detachRequested) {
        if (!Poll()) {
            running = false;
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
    // A clean-up that holds the run is finishing it: the watch is over.
    if (!TryLockRun())
        return false;
    RunLockHold hold(*this);
    if (!handlesOpen)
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
    while (waiting > 0) {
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
        if (c != '\r' && c != '\n') {
            if (skipContinuation && IsUtf8Continuation(c))
                continue;
            skipContinuation = false;
            if (lineLength + Utf8SequenceLength(c) <= kMaxLineLength) {
                lastWasLineEnd = false;
                lineBuffer[lineLength++] = static_cast<char>(c);
                continue;
            }
            // The character that meets a full line is dropped, all of its bytes.
            skipContinuation = Utf8SequenceLength(c) > 1;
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
    const uint64_t run = runNumber;
    if (timeoutMs == -1)
        timeoutMs = killTimeout;
    if (!detachRequested)
        CloseMainWindow();
    if (running && kill && !detachRequested) {
        EndChild(timeoutMs, run);
        running = false;
    } else if (running && detachRequested && previousParent != 0) {
        RestoreParent();
    }
    if (TryLockRun()) {
        RunLockHold hold(*this);
        if (runNumber == run)
            FinishRun();
    }
    running = false;
    return true;
}

// Runs with the run lock held, so it happens once per run whichever clean-up gets there first.
void WynAppRunner::FinishRun()
{
    if (handlesOpen) {
        FlushLine();
        ReapOrDetachChild();
        ClosePipes();
        handlesOpen = false;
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

void WynAppRunner::ReapOrDetachChild()
{
    std::unique_lock guard(processLock);
    // A stop that is still ending the child goes first, so that its signals reach the group
    // before the group's id is given back.
    processChanged.wait(guard, [this] { return stopsInProgress == 0; });
    if (processInfo.pid <= 0)
        return;
    siginfo_t info{};
    auto reap = [&] {
        info = siginfo_t{};
        return waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(processInfo.pidfd), &info, WEXITED | WNOHANG) ==
                   0 &&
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
        // Left running (a detach): reaped once it ends, at a later start or at the end.
        exitCode = kStillActive;
        detached.push_back(processInfo);
    }
    processInfo = ProcessInfo{};
}

void WynAppRunner::ReapLeftChildren()
{
    ReapDetachedChildren(false);
}

void WynAppRunner::ReapDetachedChildren(bool closeAll)
{
    std::lock_guard guard(processLock);
    auto ended = [closeAll](ProcessInfo& child) {
        siginfo_t info{};
        const bool reaped =
            waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(child.pidfd), &info, WEXITED | WNOHANG) == 0 &&
            info.si_pid != 0;
        if (reaped || closeAll)
            close(child.pidfd);
        return reaped || closeAll;
    };
    detached.erase(std::remove_if(detached.begin(), detached.end(), ended), detached.end());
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
