#include "platform/processors.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace vl {

int UsableProcessorCount()
{
    // The mask is as large as the kernel's processor count; a set too small for it is refused
    // with EINVAL, so the set grows until it fits.
    for (int processors = CPU_SETSIZE; processors <= (1 << 20); processors *= 2) {
        cpu_set_t* set = CPU_ALLOC(processors);
        if (set == nullptr)
            break;
        const std::size_t size = CPU_ALLOC_SIZE(processors);
        CPU_ZERO_S(size, set);
        const bool read = sched_getaffinity(0, size, set) == 0;
        const int count = read ? CPU_COUNT_S(size, set) : 0;
        const int error = errno;
        CPU_FREE(set);
        if (read)
            return count > 0 ? count : 1;
        if (error != EINVAL)
            break;
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? int(cores) : 1;
}

void YieldProcessorsToOtherThreads()
{
    // Linux keeps the nice value per thread: this one, and what it starts, inherit it.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
}

} // namespace vl
