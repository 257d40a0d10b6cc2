// How many processors this process may run on: those of its affinity mask (taskset, cgroup
// cpusets), which may be fewer than the machine has.
#pragma once

namespace vl {

// At least 1.
int UsableProcessorCount();

} // namespace vl
