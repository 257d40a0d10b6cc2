// What the process runner leaves behind, read from /proc: open descriptors, zombie children,
// live members of a process group, a process's children; and the processor time used, to tell a wait from a spin.
#pragma once

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace probe {

inline int OpenDescriptorCount()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    return count - 1; // the listing's own descriptor
}

struct ProcessStat
{
    char state = '?';
    pid_t parent = 0;
    pid_t group = 0;
};

inline bool ReadStat(pid_t pid, ProcessStat& stat)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(file, text))
        return false;
    // The command name may hold spaces: the fields start after its closing parenthesis.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    fields >> stat.state >> stat.parent >> stat.group;
    return static_cast<bool>(fields);
}

// Calls visit for every process on the machine.
inline void ForEachProcess(const std::function<void(pid_t, const ProcessStat&)>& visit)
{
    DIR* dir = opendir("/proc");
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        ProcessStat stat;
        if (pid > 0 && ReadStat(pid, stat))
            visit(pid, stat);
    }
    closedir(dir);
}

inline int ZombieChildren()
{
    int count = 0;
    ForEachProcess([&](pid_t, const ProcessStat& stat) {
        if (stat.parent == getpid() && stat.state == 'Z')
            ++count;
    });
    return count;
}

inline int LiveGroupMembers(pid_t group)
{
    int count = 0;
    ForEachProcess([&](pid_t, const ProcessStat& stat) {
        if (stat.group == group && stat.state != 'Z' && stat.state != 'X')
            ++count;
    });
    return count;
}

// A live child of `parent`, or 0 when it has none.
inline pid_t LiveChildOf(pid_t parent)
{
    pid_t found = 0;
    ForEachProcess([&](pid_t pid, const ProcessStat& stat) {
        if (stat.parent == parent && stat.state != 'Z' && stat.state != 'X')
            found = pid;
    });
    return found;
}

inline bool IsAlive(pid_t pid)
{
    ProcessStat stat;
    return ReadStat(pid, stat) && stat.state != 'Z' && stat.state != 'X';
}

// Processor time this process has used so far, user and system.
inline double ProcessorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Waits for a condition that other processes make true, up to a limit that a busy machine does
// not reach (the wait ends as soon as the condition holds).
inline bool Eventually(const std::function<bool()>& condition, int timeoutMs = 30000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace probe
