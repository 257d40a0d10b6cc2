/*
 * Tests the process-wide random source: the exact draws after a seed, how a draw in 0..32767 maps
 * onto a range, and the index list that is reset and shuffled. Hand-worked values pin the
 * generator and the mapping, so any change to either shows up here.
 */
#include "utility/zk_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/clock.h"

namespace {

TEST(RandomDraw, KnownSequenceAfterSeed)
{
    // Values of state := state x 22695477 + 1, bits 16 to 30, after one discarded draw.
    ZK_SeedRandom(1);
    for (const int expected : {130, 10982, 1090, 11656, 7117})
        EXPECT_EQ(ZK_RandomDraw(), expected);
    // Reseeding restarts the sequence, so the earlier draws have no effect on these values.
    ZK_SeedRandom(12345);
    for (const int expected : {24996, 10921, 23577, 19316, 10386})
        EXPECT_EQ(ZK_RandomDraw(), expected);
}

TEST(RandomInt, FormulaOverEveryDraw)
{
    std::array<int, 4> counts{};
    // Every possible draw is tried, so the mapping is checked over its whole domain rather than
    // only a sample.
    for (int r = 0; r < 32768; ++r) {
        const int value = ZK_RandomIntFromDraw(0, 3, r);
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 3);
        ++counts[value];
        EXPECT_EQ(ZK_RandomIntFromDraw(5, 5, r), 5);
        EXPECT_EQ(ZK_RandomIntFromDraw(0, 1, r), r < 16384 ? 0 : 1) << r;
        EXPECT_EQ(ZK_RandomIntFromDraw(0, -1, r), 0);
        const int backwards = ZK_RandomIntFromDraw(10, 5, r); // b < a: a down to b + 1
        EXPECT_TRUE(backwards <= 10 && backwards >= 6) << r;
    }
    // The ends of 0..3 get about half the share of the middle values: each range end takes about
    // half a slot.
    EXPECT_EQ(counts, (std::array<int, 4>{5462, 10922, 10923, 5461}));
    // The top draw over the full int range gives 2147352575, short of INT_MAX, with no overflow.
    EXPECT_EQ(ZK_RandomIntFromDraw(-2147483647 - 1, 2147483647, 32767), 2147352575);
}

TEST(RandVect, ResetAndShuffleKeepAPermutation)
{
    ZkRandVectT order;
    EXPECT_EQ(order.count, 0);
    ZK_SeedRandom(7);
    for (int round = 0; round < 50; ++round) {
        order.Reset(3);
        EXPECT_EQ(order.indices, (std::vector<std::int32_t>{0, 1, 2}));
        order.Shuffle();
        std::vector<std::int32_t> sorted = order.indices;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::int32_t>{0, 1, 2}));
        EXPECT_EQ(order.count, 3);
    }
    // Zero and negative sizes both give an empty list that a shuffle leaves empty.
    for (const int n : {0, -4}) {
        order.Reset(n);
        order.Shuffle();
        EXPECT_EQ(order.count, 0);
        EXPECT_TRUE(order.indices.empty());
    }
    order.Reset(1);
    order.Shuffle();
    EXPECT_EQ(order.indices, (std::vector<std::int32_t>{0}));
}

TEST(RandVect, ShuffleSwapsWithDrawsOverTheWholeList)
{
    ZkRandVectT order;
    order.Reset(4);
    ZK_SeedRandom(12345);
    // The draws 24996, 10921, 23577, 19316 give j = 2, 1, 2, 2 over 0 .. 3 (worked by hand), so
    // 0 1 2 3 -> 2 1 0 3 (i 0 with 2) -> unchanged (1 with 1, 2 with 2) -> 2 1 3 0 (3 with 2).
    const std::vector<std::int32_t> expected = {2, 1, 3, 0};
    // The clock gives the same seed, 12345, so the expected order holds even if a draw seeds from
    // the clock.
    vl::ScopedClockSource clock([] { return std::time_t(12345); });
    order.Shuffle();
    EXPECT_EQ(order.indices, expected);
}

} // namespace
