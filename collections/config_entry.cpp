/*
 * Converts file times between Unix time and 100-nanosecond ticks since 1601. It reads an entry's
 * last-write time from the file on demand and derives the entry's display name from its path.
 */
#include "collections/config_entry.h"

#include <sys/stat.h>

#include <utility>

namespace {
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kEpochDifference = 11644473600ULL;
constexpr std::uint64_t kTicksPerSecond = 10000000ULL;
} // namespace

ZkFileTime ZkFileTime::FromUnix(std::time_t seconds, long nanoseconds)
{
    // Example: Unix second 0 becomes 11644473600 * 10000000 ticks; a time before 1601 gives zero,
    // which reads as unknown.
    const long long fromEpoch = static_cast<long long>(seconds) + static_cast<long long>(kEpochDifference);
    if (fromEpoch < 0)
        return ZkFileTime{};
    return ZkFileTime{static_cast<std::uint64_t>(fromEpoch) * kTicksPerSecond +
                      static_cast<std::uint64_t>(nanoseconds) / 100};
}

std::time_t ZkFileTime::ToTimeT() const
{
    // The inverse of FromUnix, dropping the part below one second.
    return static_cast<std::time_t>(static_cast<long long>(ticks / kTicksPerSecond) -
                                    static_cast<long long>(kEpochDifference));
}

// name is made before fullPath takes the path over (declaration order).
ConfigEntry::ConfigEntry(std::string path, const std::string& baseFolder)
    : name_(MakeName(path, baseFolder)), fullPath(std::move(path))
{}

bool ConfigEntry::IsEnabled()
{
    return true;
}

void ConfigEntry::Refresh() {}

void ConfigEntry::SetFullPath(const std::string& path)
{
    // A time still to be read belongs to the file the entry was found as.
    GetLastWriteTime();
    fullPath = path;
}

ZkFileTime ConfigEntry::GetLastWriteTime() const
{
    if (lastWriteTimePending) {
        lastWriteTimePending = false;
        struct stat info
        {};
        // The stat is tried only once: if it fails, the time stays as it was, which is zero when
        // it was never set.
        if (stat(fullPath.c_str(), &info) == 0)
            lastWriteTime = ZkFileTime::FromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    }
    return lastWriteTime;
}

void ConfigEntry::SetLastWriteTime(ZkFileTime time)
{
    lastWriteTime = time;
    lastWriteTimePending = false;
}

void ConfigEntry::ReadLastWriteTimeLater()
{
    lastWriteTimePending = true;
}

std::string ConfigEntry::MakeName(const std::string& path, const std::string& baseFolder)
{
    const std::size_t len = path.size();
    std::size_t start = 0;
    std::size_t end = len;
    if (!baseFolder.empty()) {
        // A base longer than the path leaves the start at 0.
        start = baseFolder.size() <= len ? baseFolder.size() : 0;
        const std::size_t dot = path.find('.', start);
        end = dot == std::string::npos ? len : dot;
    } else {
        const std::size_t separator = path.find_last_of("\\/");
        start = separator == std::string::npos ? 0 : separator + 1;
        const std::size_t dot = path.find('.', start);
        end = dot == std::string::npos ? len : dot;
    }
    // Example: "/books/sub/Tale.txt" with base "/books" starts at the slash after the base, skips
    // it and gives "sub/Tale"; without a base, "C:\x\Tale.txt" gives "Tale".
    if (start < len && path[start] == '/')
        ++start;
    // The name is empty when nothing lies between the start and the dot.
    return end > start ? path.substr(start, end - start) : std::string();
}
