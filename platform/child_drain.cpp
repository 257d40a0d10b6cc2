#include "platform/child_drain.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint64_t kWakeMark = ~uint64_t{0};

// True once every writer of the pipe has closed its end (unread bytes may remain; nobody misses
// them once the pipe is closed).
bool WritersGone(int readEnd)
{
    pollfd watched{readEnd, POLLIN, 0};
    return poll(&watched, 1, 0) > 0 && (watched.revents & (POLLHUP | POLLERR | POLLNVAL));
}

void CloseDescriptor(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace

ChildDrain& ChildDrain::Instance()
{
    // Never destroyed: its thread may still be serving when the program ends.
    static ChildDrain* const drain = new ChildDrain;
    return *drain;
}

void ChildDrain::Adopt(int pidfd, int outputReadEnd)
{
    if (outputReadEnd >= 0 && WritersGone(outputReadEnd))
        CloseDescriptor(outputReadEnd);
    if (pidfd >= 0)
        Hand(Held{Kind::Child, pidfd});
    if (outputReadEnd >= 0)
        Hand(Held{Kind::Pipe, outputReadEnd});
}

void ChildDrain::AdoptPid(pid_t pid)
{
    if (pid > 0)
        Hand(Held{Kind::ChildByPid, -1, pid});
}

void ChildDrain::Hand(const Held& held)
{
    std::lock_guard guard(mutex);
    arrivals.push_back(held);
    if (serving) {
        if (wake >= 0)
            eventfd_write(wake, 1);
        return;
    }
    serving = true;
    wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Detached: it ends by itself once nothing is left, and nobody waits for it.
    try {
        std::thread([this] { Serve(); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: let go of the descriptors rather than hold what nobody serves; a
        // child known by its pid alone costs nothing to keep for the next hand-over's thread.
        std::erase_if(arrivals, [](Held& waiting) {
            CloseDescriptor(waiting.fd);
            return waiting.kind != Kind::ChildByPid;
        });
        CloseDescriptor(wake);
        serving = false;
    }
}

bool ChildDrain::LookAt(const Held& held)
{
    static char sink[65536]; // only the drain's thread reads into it
    switch (held.kind) {
    case Kind::Child: {
        siginfo_t info{};
        const int result = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(held.fd), &info, WEXITED | WNOHANG);
        return (result == 0 && info.si_pid != 0) || (result != 0 && errno != EINTR);
    }
    case Kind::Pipe: {
        const ssize_t got = read(held.fd, sink, sizeof sink);
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
    }
    case Kind::ChildByPid: {
        const pid_t result = waitpid(held.pid, nullptr, WNOHANG);
        return result == held.pid || (result < 0 && errno != EINTR);
    }
    }
    return true;
}

void ChildDrain::Serve()
{
    // Without an epoll set (the descriptors ran out), everything is looked at on the timer.
    const int set = epoll_create1(EPOLL_CLOEXEC);
    int wakeFd;
    {
        std::lock_guard guard(mutex);
        wakeFd = wake;
    }
    auto join = [set](int fd, uint64_t mark) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = mark;
        return set >= 0 && fd >= 0 && epoll_ctl(set, EPOLL_CTL_ADD, fd, &event) == 0;
    };
    const bool wakeJoined = join(wakeFd, kWakeMark);
    std::size_t joined = 0;   // items in the set
    std::vector<Held> looked; // items outside it
    std::vector<Held> taken;
    epoll_event events[64];
    for (;;) {
        {
            std::lock_guard guard(mutex);
            taken.swap(arrivals);
            if (taken.empty() && joined == 0 && looked.empty()) {
                serving = false;
                CloseDescriptor(wake);
                break;
            }
        }
        for (const Held& held : taken) {
            const uint64_t mark = (uint64_t(held.kind) << 32) | uint32_t(held.fd);
            if (held.kind != Kind::ChildByPid && join(held.fd, mark))
                ++joined;
            else
                looked.push_back(held);
        }
        taken.clear();

        // Arrivals that no eventfd announces, and items outside the set, are seen on the timer.
        const int timeout = looked.empty() && wakeJoined ? -1 : kLookIntervalMs;
        const int ready = set >= 0 ? epoll_wait(set, events, std::size(events), timeout) : poll(nullptr, 0, timeout);
        if (ready < 0 && errno != EINTR) {
            // Never spin on a wait that fails.
            std::this_thread::sleep_for(std::chrono::milliseconds(kLookIntervalMs));
            continue;
        }
        for (int i = 0; set >= 0 && i < ready; ++i) {
            const uint64_t mark = events[i].data.u64;
            if (mark == kWakeMark) {
                eventfd_t count;
                eventfd_read(wakeFd, &count);
                continue;
            }
            Held held{static_cast<Kind>(mark >> 32), static_cast<int>(static_cast<uint32_t>(mark))};
            if (LookAt(held)) {
                epoll_ctl(set, EPOLL_CTL_DEL, held.fd, nullptr);
                CloseDescriptor(held.fd);
                --joined;
            }
        }
        std::erase_if(looked, [](Held& held) {
            if (!LookAt(held))
                return false;
            CloseDescriptor(held.fd);
            return true;
        });
    }
    if (set >= 0)
        close(set);
}
