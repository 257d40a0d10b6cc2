// A fixed random sequence for a test. ZK_RandomInt seeds itself from the clock at its first call in
// the process, which would overwrite a seed set before it; that first call is made here first.
#pragma once

#include <cstdint>

#include "utility/zk_random.h"

namespace vl::test {

inline void SeedRandomForTest(std::uint32_t seed)
{
    ZK_RandomInt(0, 0);
    ZK_SeedRandom(seed);
}

} // namespace vl::test
