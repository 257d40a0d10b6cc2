/*
 * Holds one installed clock source behind a mutex. Now copies the source under the lock and calls
 * it only after releasing it, so a slow source never blocks a swap. Exchange hands back the
 * replaced source, which ScopedClockSource keeps and restores when it ends, so nested scopes must
 * end in reverse order.
 */
#include "platform/clock.h"

#include <mutex>
#include <utility>

namespace vl {
namespace {

std::mutex& SourceMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Empty means the system clock.
ClockSource& InstalledSource()
{
    static ClockSource source;
    return source;
}

ClockSource Exchange(ClockSource source)
{
    std::lock_guard lock(SourceMutex());
    return std::exchange(InstalledSource(), std::move(source));
}

} // namespace

std::time_t Now()
{
    ClockSource source;
    {
        std::lock_guard lock(SourceMutex());
        source = InstalledSource();
    }
    return source ? source() : std::time(nullptr);
}

void SetClockSource(ClockSource source)
{
    Exchange(std::move(source));
}

ScopedClockSource::ScopedClockSource(ClockSource source) : previous_(Exchange(std::move(source))) {}

ScopedClockSource::~ScopedClockSource()
{
    Exchange(std::move(previous_));
}

} // namespace vl
