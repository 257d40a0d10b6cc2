#include "platform/bound_child.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

extern char** environ;

namespace {

constexpr int kFailedChild = 127; // what a child that could not run its program ends with

// Everything the child needs, made before it is started: between vfork and exec the child may only
// make system calls, reading what the parent prepared.
struct ChildPlan
{
    std::vector<std::string> candidates; // paths to run, in order (the PATH lookup)
    std::vector<std::string> words;
    std::vector<std::string> entries;
    std::vector<char*> argv;
    std::vector<char*> envp;
    char* const* environment = nullptr;
    const char* folder = nullptr;
    int standardInput = -1;
    int standardOutput = -1;
    int standardError = -1;
    pid_t parent = 0;
    int errorPipe = -1; // the child writes its errno here when it cannot run the program
    int descriptorLimit = 0;
    struct sigaction defaultAction
    {};
    sigset_t noSignals{};
};

// The paths that posix_spawnp would try: the name itself when it holds a "/", else each folder
// of PATH (an empty entry is the current folder).
std::vector<std::string> Candidates(const std::string& program)
{
    if (program.empty() || program.find('/') != std::string::npos)
        return {program};
    const char* variable = std::getenv("PATH");
    std::string path = variable != nullptr ? variable : "/bin:/usr/bin";
    std::vector<std::string> candidates;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(':', start);
        const std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        candidates.push_back((folder.empty() ? std::string(".") : folder) + "/" + program);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return candidates;
}

[[noreturn]] void Fail(const ChildPlan& plan, int error)
{
    [[maybe_unused]] const ssize_t written = write(plan.errorPipe, &error, sizeof error);
    _exit(kFailedChild);
}

// The child, from vfork to exec: system calls only.
[[noreturn]] void RunChild(const ChildPlan& plan)
{
    if (setpgid(0, 0) != 0)
        Fail(plan, errno);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        Fail(plan, errno);
    // The parent went before the request was made: nobody would end this child.
    if (getppid() != plan.parent)
        _exit(kFailedChild);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        if (signalNumber != SIGKILL && signalNumber != SIGSTOP)
            sigaction(signalNumber, &plan.defaultAction, nullptr);
    if (plan.standardInput >= 0 && dup2(plan.standardInput, STDIN_FILENO) < 0)
        Fail(plan, errno);
    if (plan.standardOutput >= 0 && dup2(plan.standardOutput, STDOUT_FILENO) < 0)
        Fail(plan, errno);
    if (plan.standardError >= 0 && dup2(plan.standardError, STDERR_FILENO) < 0)
        Fail(plan, errno);
    if (plan.folder != nullptr && chdir(plan.folder) != 0)
        Fail(plan, errno);
    // Every other descriptor closes at exec; the error pipe stays until then.
    if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = STDERR_FILENO + 1; fd < plan.descriptorLimit; ++fd)
            fcntl(fd, F_SETFD, FD_CLOEXEC);
    sigprocmask(SIG_SETMASK, &plan.noSignals, nullptr);
    // As execvp: a folder of PATH where the program is missing passes the search on; one that
    // refused it decides the error only when no other folder had it.
    int error = ENOENT;
    bool denied = false;
    for (const std::string& candidate : plan.candidates) {
        execve(candidate.c_str(), plan.argv.data(), plan.environment);
        error = errno;
        if (error == EACCES)
            denied = true;
        else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV && error != ETIMEDOUT)
            Fail(plan, error);
    }
    Fail(plan, denied ? EACCES : error);
}

// On the spawning thread, whose signals are all blocked, so that no handler of ours runs in the
// child while it shares our memory.
pid_t StartChild(ChildPlan& plan, int& error)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error = errno;
        return 0;
    }
    plan.errorPipe = ends[1];
    const pid_t pid = vfork();
    if (pid == 0)
        RunChild(plan);
    const int forkError = errno;
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        error = forkError;
        return 0;
    }
    // Nothing to read once the program runs (exec closed the pipe); the errno when it does not.
    int childError = 0;
    ssize_t got;
    do {
        got = read(ends[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    close(ends[0]);
    if (got != 0) {
        waitpid(pid, nullptr, 0);
        error = got == ssize_t(sizeof childError) ? childError : ECHILD;
        return 0;
    }
    return pid;
}

// The one thread that starts every child. Made at the first start and never ended or destroyed:
// a child's death signal comes when this thread goes, so only with the process.
class Spawner
{
public:
    static Spawner& Instance()
    {
        static Spawner* spawner = new Spawner;
        return *spawner;
    }

    pid_t Spawn(ChildPlan& plan, int& error)
    {
        const std::lock_guard caller(callers_);
        std::unique_lock lock(mutex_);
        plan_ = &plan;
        wake_.notify_one();
        finished_.wait(lock, [this] { return plan_ == nullptr; });
        error = error_;
        return pid_;
    }

private:
    Spawner()
    {
        std::thread([this] { Serve(); }).detach();
    }

    void Serve()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return plan_ != nullptr; });
            error_ = 0;
            pid_ = StartChild(*plan_, error_);
            plan_ = nullptr;
            finished_.notify_all();
        }
    }

    std::mutex callers_; // one start at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    ChildPlan* plan_ = nullptr;
    pid_t pid_ = 0;
    int error_ = 0;
};

// The bound children not yet reaped, by pid (which is their group's id); 0 marks a free place.
// A fixed table of atomics, so that a way out on any thread can read it without a lock. A child
// that finds no free place still ends with the program; only its group is not signalled.
constexpr int kGroupPlaces = 64;
std::atomic<pid_t> liveGroups[kGroupPlaces];

void RememberBoundChild(pid_t pid)
{
    for (std::atomic<pid_t>& place : liveGroups) {
        pid_t free = 0;
        if (place.compare_exchange_strong(free, pid))
            return;
    }
}

} // namespace

void ForgetBoundChild(pid_t pid)
{
    if (pid <= 0)
        return;
    for (std::atomic<pid_t>& place : liveGroups) {
        pid_t expected = pid;
        place.compare_exchange_strong(expected, 0);
    }
}

void KillBoundChildGroups()
{
    for (std::atomic<pid_t>& place : liveGroups) {
        const pid_t group = place.load();
        if (group > 0)
            killpg(group, SIGKILL);
    }
}

pid_t SpawnBoundChild(const BoundChild& child)
{
    ChildPlan plan;
    plan.candidates = Candidates(child.program);
    plan.words = child.arguments;
    for (std::string& word : plan.words)
        plan.argv.push_back(word.data());
    plan.argv.push_back(nullptr);
    plan.entries = child.environment;
    for (std::string& entry : plan.entries)
        plan.envp.push_back(entry.data());
    plan.envp.push_back(nullptr);
    plan.environment = child.environment.empty() ? environ : plan.envp.data();
    plan.folder = child.folder.empty() ? nullptr : child.folder.c_str();
    plan.standardInput = child.standardInput;
    plan.standardOutput = child.standardOutput;
    plan.standardError = child.standardError;
    plan.parent = getpid();
    rlimit limit{};
    plan.descriptorLimit =
        getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? int(limit.rlim_cur) : 65536;
    plan.defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&plan.defaultAction.sa_mask);
    sigemptyset(&plan.noSignals);
    int error = 0;
    pid_t pid = 0;
    try {
        pid = Spawner::Instance().Spawn(plan, error);
    } catch (const std::system_error&) { // no thread to start it from
        error = EAGAIN;
    }
    if (pid <= 0) {
        errno = error != 0 ? error : ECHILD;
        return 0;
    }
    RememberBoundChild(pid);
    return pid;
}
