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

// The best of `runs` wall-clock times of fn, in seconds (after one warm-up run).
inline double BestSeconds(int runs, const std::function<void()>& fn) {
  fn();
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Runs a program with its output going to /dev/null; false when it could not run or failed.
inline bool RunQuietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int failed = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Prints both times and the ratio; the exit code says whether the ratio met the target.
inline int Report(const char* what, const char* peer, double ours, double theirs, double target) {
  const double ratio = ours / theirs;
  std::printf("%s: %.1f ms, %s: %.1f ms, ratio %.2f (target at most %.2f): %s\n", what, ours * 1000, peer,
              theirs * 1000, ratio, target, ratio <= target ? "met" : "NOT MET");
  return ratio <= target ? 0 : 1;
}

}  // namespace vl::bench
