#include "platform/child_drain.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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
    if (pidfd < 0 && outputReadEnd < 0)
        return;
    std::lock_guard guard(mutex);
    arrivals.push_back(Held{pidfd, outputReadEnd});
    if (serving) {
        eventfd_write(wake, 1);
        return;
    }
    serving = true;
    wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Detached: it ends by itself once nothing is left, and nobody waits for it.
    try {
        std::thread([this] { Serve(); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: let go rather than hold descriptors nobody serves.
        for (Held& held : arrivals) {
            CloseDescriptor(held.pidfd);
            CloseDescriptor(held.outputReadEnd);
        }
        arrivals.clear();
        CloseDescriptor(wake);
        serving = false;
    }
}

void ChildDrain::Serve()
{
    static char sink[65536]; // only this thread reads into it
    std::vector<Held> held;
    std::vector<pollfd> watched;
    for (;;) {
        int wakeFd;
        {
            std::lock_guard guard(mutex);
            held.insert(held.end(), arrivals.begin(), arrivals.end());
            arrivals.clear();
            if (held.empty()) {
                serving = false;
                CloseDescriptor(wake);
                return;
            }
            wakeFd = wake;
        }

        watched.assign(1, pollfd{wakeFd, POLLIN, 0});
        for (const Held& h : held) {
            watched.push_back(pollfd{h.pidfd, POLLIN, 0});         // -1 is skipped by poll
            watched.push_back(pollfd{h.outputReadEnd, POLLIN, 0}); // likewise
        }
        // Without an eventfd, arrivals are seen at the next look a second later.
        if (poll(watched.data(), watched.size(), wakeFd < 0 ? 1000 : -1) < 0)
            continue;
        if (wakeFd >= 0 && watched[0].revents) {
            eventfd_t count;
            eventfd_read(wakeFd, &count);
        }

        for (size_t i = 0; i < held.size(); ++i) {
            Held& h = held[i];
            if (h.outputReadEnd >= 0 && watched[2 * i + 2].revents) {
                // One read per look, so that one busy writer does not starve the rest.
                const ssize_t got = read(h.outputReadEnd, sink, sizeof sink);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                    CloseDescriptor(h.outputReadEnd);
            }
            if (h.pidfd >= 0 && watched[2 * i + 1].revents) {
                siginfo_t info{};
                const int result =
                    waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(h.pidfd), &info, WEXITED | WNOHANG);
                if ((result == 0 && info.si_pid != 0) || (result != 0 && errno != EINTR))
                    CloseDescriptor(h.pidfd);
            }
        }
        held.erase(
            std::remove_if(held.begin(), held.end(), [](const Held& h) { return h.pidfd < 0 && h.outputReadEnd < 0; }),
            held.end());
    }
}
