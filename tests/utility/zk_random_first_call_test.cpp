// The first ZK_RandomInt of a process seeds from the clock. This suite has its own program so
// that no earlier call in the same process has seeded already.
#include "utility/zk_random.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

TEST(RandomIntFirstCall, SeedsFromTheClockOnce)
{
    std::time_t now = 12345;
    vl::ScopedClockSource clock([&now] { return now; });
    // Seed 12345, one draw discarded, then draws 24996 and 10921 (worked by hand from
    // state := state x 22695477 + 1, bits 16 to 30); over 0..32768 a draw maps onto itself.
    EXPECT_EQ(ZK_RandomInt(0, 32768), 24996);
    // A later call does not go back to the clock: seed 1 would give 130 next.
    now = 1;
    EXPECT_EQ(ZK_RandomInt(0, 32768), 10921);
}

} // namespace
