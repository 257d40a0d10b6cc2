// Takes over children and pipes that nobody else watches while they may still be alive: a program
// started on its own, a child that a stop of the process runner left running, and the output pipe
// of a run whose writers (the child, or processes it started) may still write. A writer must
// neither block on a full pipe nor die of a broken one, so the drain reads and throws away what
// they write, closes each pipe once nobody writes to it any more, and reaps each child as soon as
// it ends, so that none is left a zombie.
//
// One thread for the whole program, started when something is handed over and ended once nothing
// is left; it outlives whoever handed a child over, so that a child still running when its runner
// is destroyed is reaped too. It waits on an epoll set, so a thousand children cost it nothing
// while they run; what cannot join the set (no descriptor could be had) is looked at every
// kLookIntervalMs instead.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <vector>

class ChildDrain
{
public:
    static constexpr int kLookIntervalMs = 100;

    static ChildDrain& Instance();

    // Takes over a child's pidfd and the (non-blocking) read end of an output pipe; either may be
    // -1. A pipe that nobody can write to any more is closed at once.
    void Adopt(int pidfd, int outputReadEnd);
    // Takes over a child of this process for which no pidfd could be had (the descriptors ran
    // out): it is reaped by its pid once it has ended.
    void AdoptPid(pid_t pid);

private:
    enum class Kind { Child, Pipe, ChildByPid };
    struct Held
    {
        Kind kind;
        int fd = -1;   // the pidfd or the pipe's read end
        pid_t pid = 0; // ChildByPid only
    };

    ChildDrain() = default;
    void Hand(const Held& held);
    // One look at a held item; true once it is done with: the child reaped, or nobody writes to
    // the pipe any more. One read per look, so that one busy writer does not starve the rest.
    static bool LookAt(const Held& held);
    void Serve();

    std::mutex mutex;
    std::vector<Held> arrivals; // handed over, not yet taken up by the thread
    bool serving = false;       // the thread runs
    int wake = -1;              // an eventfd that tells the thread of arrivals, while it runs
};
