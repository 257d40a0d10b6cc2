// The one source of "now" for the whole program, replaceable so that tests can fix the time.
#pragma once

#include <ctime>
#include <functional>

namespace vl {

using ClockSource = std::function<std::time_t()>;

// The current calendar time in whole seconds, from the installed source (the system clock
// unless a test installed another).
std::time_t Now();

// Installs a source; an empty one restores the system clock.
void SetClockSource(ClockSource source);

// Installs a source for the life of the object and restores the previous one afterwards.
class ScopedClockSource
{
public:
    explicit ScopedClockSource(ClockSource source);
    ~ScopedClockSource();
    ScopedClockSource(const ScopedClockSource&) = delete;
    ScopedClockSource& operator=(const ScopedClockSource&) = delete;

private:
    ClockSource previous_;
};

} // namespace vl
