// How many processors this process may run on: those of its affinity mask (taskset, cgroup
// cpusets), which may be fewer than the machine has.
#pragma once

namespace vl {

// At least 1.
int UsableProcessorCount();

// The calling thread, and the threads it starts from now on, give way to the others of the process
// when processors are short: work that nobody waits for (nice 10; it is never raised again).
void YieldProcessorsToOtherThreads();

} // namespace vl
