// Resident memory as the kernel counts it, for tests that hold a bound on what some work holds:
// a process's size now, and this process's peak since the last reset.
#pragma once

#include <fstream>
#include <string>

#include <sys/types.h>

namespace vl::test {

// A size from /proc/PID/status in KiB ("VmRSS:" now, "VmHWM:" the peak) of `pid` (0: this
// process); 0 when it cannot be read.
inline long StatusKib(const char* key, pid_t pid = 0)
{
    std::ifstream status(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    return 0;
}

// The peak of this process's resident size starts again from what is resident now.
inline void ResetResidentPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace vl::test
