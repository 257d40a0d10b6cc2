// Timing for the benchmarks that compare our code with a peer tool in one run.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace vl::bench {

using Clock = std::chrono::steady_clock;

// Times ours and the peer's in alternating rounds (after one warm-up each), so that a change
// in the machine's load hits both alike, and keeps the best time of each, in seconds. Each
// function returns the time of the part that counts.
struct BestTimes
{
    double ours = 1e30;
    double peer = 1e30;
};
inline BestTimes CompareBest(int rounds, const std::function<Clock::duration()>& ours,
                             const std::function<Clock::duration()>& peer)
{
    ours();
    peer();
    BestTimes best;
    for (int i = 0; i < rounds; ++i) {
        best.ours = std::min(best.ours, std::chrono::duration<double>(ours()).count());
        best.peer = std::min(best.peer, std::chrono::duration<double>(peer()).count());
    }
    return best;
}

// The same alternating rounds, keeping the median time of each, in seconds.
inline BestTimes CompareMedian(int rounds, const std::function<Clock::duration()>& ours,
                               const std::function<Clock::duration()>& peer)
{
    ours();
    peer();
    std::vector<double> mine, theirs;
    for (int i = 0; i < rounds; ++i) {
        mine.push_back(std::chrono::duration<double>(ours()).count());
        theirs.push_back(std::chrono::duration<double>(peer()).count());
    }
    auto median = [](std::vector<double>& times) {
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        return times[times.size() / 2];
    };
    return {median(mine), median(theirs)};
}

// Times a whole call.
inline std::function<Clock::duration()> Timed(std::function<void()> fn)
{
    return [fn = std::move(fn)] {
        const auto start = Clock::now();
        fn();
        return Clock::now() - start;
    };
}

// `argv` as exec and posix_spawn take it, ended by a null; valid while `argv` is.
inline std::vector<char*> ArgumentPointers(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    return args;
}

// Runs a program with its output going to /dev/null; false when it could not run or failed.
inline bool RunQuietly(const std::vector<std::string>& argv)
{
    std::vector<char*> args = ArgumentPointers(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int failed = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Prints both times and the ratio; the exit code says whether the ratio met the target.
inline int Report(const char* what, const char* peer, double ours, double theirs, double target)
{
    const double ratio = ours / theirs;
    std::printf("%s: %.1f ms, %s: %.1f ms, ratio %.2f (target at most %.2f): %s\n", what, ours * 1000, peer,
                theirs * 1000, ratio, target, ratio <= target ? "met" : "NOT MET");
    return ratio <= target ? 0 : 1;
}

} // namespace vl::bench
