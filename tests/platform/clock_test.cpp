/*
 * Checks that nested scoped clock sources override vl::Now and that each restores the previous
 * source when its scope ends.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Clock, FixedSourceIsRestored)
{
    const std::time_t before = std::time(nullptr);
    {
        vl::ScopedClockSource fixed([] { return std::time_t(1000); });
        EXPECT_EQ(vl::Now(), 1000);
        {
            vl::ScopedClockSource inner([] { return std::time_t(2000); });
            EXPECT_EQ(vl::Now(), 2000);
        }
        EXPECT_EQ(vl::Now(), 1000);
    }
    EXPECT_GE(vl::Now(), before);
    vl::SetClockSource([] { return std::time_t(5); });
    EXPECT_EQ(vl::Now(), 5);
    // An empty source must give back a time no earlier than the one read at the start.
    vl::SetClockSource({});
    EXPECT_GE(vl::Now(), before);
}

} // namespace
