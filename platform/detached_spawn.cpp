#include "platform/detached_spawn.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Collects the detached children as they end. One thread waits on a pidfd per child and on an
// eventfd that announces new children and the end of the program.
class ChildReaper
{
public:
    static ChildReaper& Instance()
    {
        static ChildReaper reaper;
        return reaper;
    }

    void Adopt(pid_t pid)
    {
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0) {
            // No pidfd (an old kernel): a thread of its own waits for this one child.
            std::thread([pid] {
                while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            }).detach();
            return;
        }
        {
            std::lock_guard guard(lock_);
            pending_.push_back(pidfd);
            if (!worker_.joinable())
                worker_ = std::thread([this] { Loop(); });
        }
        Wake();
    }

    ~ChildReaper()
    {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        Wake();
        if (worker_.joinable())
            worker_.join();
        // Children still running are the system's to collect once this program has ended.
        for (int fd : pending_)
            close(fd);
        if (wakeFd_ >= 0)
            close(wakeFd_);
    }

    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

private:
    ChildReaper() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    void Wake()
    {
        const uint64_t one = 1;
        if (wakeFd_ >= 0)
            (void)!write(wakeFd_, &one, sizeof one);
    }

    void Loop()
    {
        std::vector<int> children;
        for (;;) {
            {
                std::lock_guard guard(lock_);
                if (stopping_) {
                    pending_.insert(pending_.end(), children.begin(), children.end());
                    return;
                }
                children.insert(children.end(), pending_.begin(), pending_.end());
                pending_.clear();
            }
            std::vector<pollfd> watched{{wakeFd_, POLLIN, 0}};
            for (int fd : children)
                watched.push_back({fd, POLLIN, 0});
            if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
                return;
            if (watched[0].revents & POLLIN) {
                uint64_t count = 0;
                (void)!read(wakeFd_, &count, sizeof count);
            }
            for (std::size_t i = 1; i < watched.size(); ++i) {
                if (watched[i].revents == 0)
                    continue;
                siginfo_t info{};
                waitid(P_PIDFD, static_cast<id_t>(watched[i].fd), &info, WEXITED | WNOHANG);
                close(watched[i].fd);
                children.erase(std::find(children.begin(), children.end(), watched[i].fd));
            }
        }
    }

    std::mutex lock_;
    std::vector<int> pending_; // pidfds not yet watched by the thread (all of them once it ended)
    bool stopping_ = false;
    const int wakeFd_;
    std::thread worker_;
};

} // namespace

pid_t SpawnDetached(const std::vector<std::string>& words, bool quiet, const std::string& workingFolder)
{
    if (words.empty() || words[0].empty())
        return 0;
    std::vector<std::string> copies(words);
    std::vector<char*> arguments;
    for (std::string& word : copies)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own, so that nothing sent to this program's group reaches it; a clean
    // signal state, whatever this program blocks or ignores.
    sigset_t noSignals, allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &allSignals);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    pid_t pid = 0;
    const int error = posix_spawnp(&pid, copies[0].c_str(), &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return 0;
    ChildReaper::Instance().Adopt(pid);
    return pid;
}
