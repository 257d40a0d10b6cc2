// The shuffle bags of the image lists and the pictures in use during a build.
#include "collections/config_entry.h"
#include "screen/images_in_use.h"
#include "tests/support/test_seed.h"
#include "utility/zk_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace {

void Fill(ZkConfigEntryManager& list, int count)
{
    for (int i = 0; i < count; ++i)
        list.entries.push_back(new ConfigEntry("/pics/p" + std::to_string(i) + ".png", ""));
}

std::vector<int> Sorted(std::vector<int> values)
{
    std::sort(values.begin(), values.end());
    return values;
}

} // namespace

TEST(ShuffleBag, RefillHoldsEveryIndexOnceAndPopsFromTheBack)
{
    vl::test::SeedRandomForTest(3);
    ZkConfigEntryManager list;
    EXPECT_EQ(list.PopShuffledIndex(true), -1); // an empty list
    Fill(list, 5);
    list.RefillShuffleBag();
    EXPECT_EQ(Sorted(list.shuffleBag), (std::vector<int>{0, 1, 2, 3, 4}));
    const int next = list.shuffleBag.back();
    EXPECT_EQ(list.PopShuffledIndex(true), next);
    EXPECT_EQ(list.shuffleBag.size(), 4u);
}

TEST(ShuffleBag, EveryIndexCanComeFirstAndEveryOrderIsDrawn)
{
    // Four pictures: over many seeds each comes first, and all 24 orders of a pass turn up.
    std::set<int> firsts;
    std::set<std::vector<int>> orders;
    for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
        vl::test::SeedRandomForTest(seed);
        ZkConfigEntryManager list;
        Fill(list, 4);
        std::vector<int> order;
        for (int k = 0; k < 4; ++k)
            order.push_back(list.PopShuffledIndex(true));
        firsts.insert(order[0]);
        orders.insert(order);
    }
    EXPECT_EQ(firsts, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(orders.size(), 24u);
}

TEST(ShuffleBag, APutBackLandsAtARandomPlace)
{
    // Ten pictures, one handed out and given back: over many seeds it lands at every position of
    // the bag, from the bottom (handed out last) to the top (next).
    std::set<std::size_t> positions;
    for (std::uint32_t seed = 1; seed <= 500; ++seed) {
        vl::test::SeedRandomForTest(seed);
        ZkConfigEntryManager list;
        Fill(list, 10);
        const int taken = list.PopShuffledIndex(true);
        list.PutBackShuffledIndex(taken);
        ASSERT_EQ(list.shuffleBag.size(), 10u);
        const auto at = std::find(list.shuffleBag.begin(), list.shuffleBag.end(), taken);
        positions.insert(static_cast<std::size_t>(at - list.shuffleBag.begin()));
    }
    EXPECT_EQ(positions.size(), 10u);
}

TEST(ShuffleBag, PutBackIgnoresMinusOneAndIndicesAlreadyThere)
{
    vl::test::SeedRandomForTest(5);
    ZkConfigEntryManager list;
    Fill(list, 3);
    const int a = list.PopShuffledIndex(true);
    list.PutBackShuffledIndex(a);
    list.PutBackShuffledIndex(a);
    list.PutBackShuffledIndex(-1);
    EXPECT_EQ(Sorted(list.shuffleBag), (std::vector<int>{0, 1, 2}));
}

TEST(ShuffleBag, RescanEmptiesTheBagAndChangesTheGeneration)
{
    ZkConfigEntryManager list;
    ZkConfigEntryManager other;
    EXPECT_NE(list.Generation(), other.Generation());
    Fill(list, 3);
    list.RefillShuffleBag();
    const auto before = list.Generation();
    list.ClearEntries();
    EXPECT_TRUE(list.shuffleBag.empty());
    EXPECT_NE(list.Generation(), before);
}

TEST(ImageChoice, EachPictureOncePerPassOverTheList)
{
    vl::test::SeedRandomForTest(17);
    ZkConfigEntryManager list;
    Fill(list, 3);
    ImagesInUse inUse;
    // One image cell per screen: every three screens show the three pictures.
    for (int pass = 0; pass < 4; ++pass) {
        std::set<int> shown;
        for (int screen = 0; screen < 3; ++screen) {
            inUse.ReturnImagesInUse();
            const int index = inUse.NextNonRepeatingIndex(list);
            inUse.AddImageInUse(&list, index);
            inUse.ClearImagesInUse(); // the screen was shown
            shown.insert(index);
        }
        EXPECT_EQ(shown, (std::set<int>{0, 1, 2})) << "pass " << pass;
    }
}

TEST(ImageChoice, AScreenRepeatsOnlyWhenTheListRunsOut)
{
    vl::test::SeedRandomForTest(23);
    ZkConfigEntryManager list;
    Fill(list, 2);
    ImagesInUse inUse;
    const int first = inUse.NextNonRepeatingIndex(list);
    inUse.AddImageInUse(&list, first);
    const int second = inUse.NextNonRepeatingIndex(list);
    inUse.AddImageInUse(&list, second);
    EXPECT_NE(first, second);
    // Both are in use: the bag is refilled, both are popped, and the last one popped repeats. The
    // same seed shows which that is: the bottom of the refilled order.
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        ZkConfigEntryManager twin;
        Fill(twin, 2);
        vl::test::SeedRandomForTest(seed);
        twin.RefillShuffleBag();
        vl::test::SeedRandomForTest(seed);
        EXPECT_EQ(inUse.NextNonRepeatingIndex(list), twin.shuffleBag.front()) << seed;
        EXPECT_TRUE(list.shuffleBag.empty());
    }
}

TEST(ImageChoice, AThrownAwayAttemptGivesItsPicturesBack)
{
    vl::test::SeedRandomForTest(29);
    ZkConfigEntryManager list;
    Fill(list, 4);
    ImagesInUse inUse;
    const int a = inUse.NextNonRepeatingIndex(list);
    inUse.AddImageInUse(&list, a);
    const int b = inUse.NextNonRepeatingIndex(list);
    inUse.AddImageInUse(&list, b);
    inUse.AddImageInUse(&list, b);  // a repeat: given back once
    inUse.AddImageInUse(&list, -1); // the repeated single picture: no bag changes
    EXPECT_EQ(list.shuffleBag.size(), 2u);
    inUse.ReturnImagesInUse();
    EXPECT_EQ(Sorted(list.shuffleBag), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(inUse.Pairs().empty());
}

TEST(ImageChoice, PairsNameTheirList)
{
    ZkConfigEntryManager defaults;
    ZkConfigEntryManager book;
    Fill(defaults, 5);
    Fill(book, 5);
    ImagesInUse inUse;
    inUse.AddImageInUse(&book, 4);
    EXPECT_TRUE(inUse.IsImageInUse(&book, 4));
    EXPECT_FALSE(inUse.IsImageInUse(&defaults, 4));
}

TEST(ImageChoice, PairsOfARebuiltOrVanishedListAreDropped)
{
    ZkConfigEntryManager kept;
    ZkConfigEntryManager rebuilt;
    Fill(kept, 3);
    Fill(rebuilt, 3);
    auto gone = std::make_unique<ZkConfigEntryManager>();
    ImagesInUse inUse;
    inUse.AddImageInUse(&kept, 1);
    inUse.AddImageInUse(&rebuilt, 2);
    inUse.AddImageInUse(gone.get(), 0);
    const ZkConfigEntryManager* goneAddress = gone.get();
    gone.reset();
    rebuilt.ClearEntries();
    Fill(rebuilt, 1);
    inUse.DropStale([&](const ImagesInUse::Pair& pair) { return pair.list != goneAddress; });
    ASSERT_EQ(inUse.Pairs().size(), 1u);
    EXPECT_EQ(inUse.Pairs()[0].list, &kept);
    inUse.ReturnImagesInUse();
    EXPECT_TRUE(rebuilt.shuffleBag.empty()); // index 2 no longer exists there
}
