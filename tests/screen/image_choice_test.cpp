// The shuffle bags of the image lists and the pictures in use during a build.
#include "collections/config_entry.h"
#include "screen/images_in_use.h"
#include "tests/support/chi_square.h"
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

using vl::test::ChiSquareZ;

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

// Whole passes over libraries around a thousand, twenty thousand and above 32,768 pictures (one
// draw of the generator, 15 bits, no longer covers them): a picture's tenth of the list against
// the tenth of its pass it comes in. A modulo of one draw favoured the low values and so showed
// the first names early; every cell of the table must be as full as chance makes it.
TEST(ShuffleBag, EveryPictureIsAsLikelyAtEveryPlaceOfAPass)
{
    vl::test::SeedRandomForTest(41);
    struct Case
    {
        int pictures;
        int passes;
    };
    for (const Case c : {Case{1000, 400}, Case{20000, 20}, Case{40000, 10}}) {
        ZkConfigEntryManager list;
        Fill(list, c.pictures);
        std::vector<double> table(100, 0.0);
        for (int pass = 0; pass < c.passes; ++pass) {
            for (int place = 0; place < c.pictures; ++place) {
                const int index = list.PopShuffledIndex(true);
                ++table[static_cast<std::size_t>(index * 10 / c.pictures * 10 + place * 10 / c.pictures)];
            }
            ASSERT_TRUE(list.shuffleBag.empty());
        }
        EXPECT_LT(ChiSquareZ(table, double(c.pictures) * c.passes / 100, 81), 4.0) << c.pictures << " pictures";
    }
}

// A picture given back lands at every place of what is left of its pass alike, from the bottom
// (handed out last) to the top (next): into a bag of ten, at each of eleven places; into large
// bags, in each tenth. The old draw gave the two ends half the chance of the others.
TEST(ShuffleBag, APictureGivenBackIsAsLikelyAtEveryPlace)
{
    vl::test::SeedRandomForTest(43);
    struct Case
    {
        int pictures;
        int places; // buckets of the places 0 .. bag size
        int tries;
    };
    for (const Case c : {Case{11, 11, 22000}, Case{1000, 10, 5000}, Case{20000, 10, 2000}, Case{40000, 10, 1000}}) {
        ZkConfigEntryManager list;
        Fill(list, c.pictures);
        std::vector<double> table(static_cast<std::size_t>(c.places), 0.0);
        list.RefillShuffleBag();
        for (int t = 0; t < c.tries; ++t) {
            const BagPick pick = list.TakeNext();
            list.GiveBack(pick);
            const std::size_t at =
                std::find(list.shuffleBag.begin(), list.shuffleBag.end(), pick.index) - list.shuffleBag.begin();
            ++table[at * static_cast<std::size_t>(c.places) / list.shuffleBag.size()];
        }
        EXPECT_LT(ChiSquareZ(table, double(c.tries) / c.places, c.places - 1), 4.0) << c.pictures << " pictures";
    }
}

TEST(ShuffleBag, AGivenBackPictureGoesToItsOwnPass)
{
    vl::test::SeedRandomForTest(5);
    ZkConfigEntryManager list;
    Fill(list, 3);
    list.GiveBack(BagPick{-1, 0}); // nothing, nor an index the list does not have
    list.GiveBack(BagPick{3, 0});
    EXPECT_TRUE(list.shuffleBag.empty());
    // The last picture of the first pass, taken and not shown while the second pass has begun:
    // it comes back before the second pass goes on, which still holds it too.
    std::vector<BagPick> firstPass;
    for (int k = 0; k < 3; ++k)
        firstPass.push_back(list.TakeNext());
    const BagPick secondPassFirst = list.TakeNext();
    EXPECT_EQ(secondPassFirst.pass, firstPass.back().pass + 1);
    list.GiveBack(firstPass.back());
    list.GiveBack(firstPass[1]);
    list.GiveBack(secondPassFirst);
    EXPECT_EQ(Sorted(list.shuffleBag), Sorted({0, 1, 2, firstPass[1].index, firstPass[2].index}));
    std::set<int> first{list.TakeNext().index, list.TakeNext().index};
    EXPECT_EQ(first, (std::set<int>{firstPass[1].index, firstPass[2].index}));
    std::set<int> second;
    for (int k = 0; k < 3; ++k) {
        const BagPick pick = list.TakeNext();
        EXPECT_EQ(pick.pass, secondPassFirst.pass);
        second.insert(pick.index);
    }
    EXPECT_EQ(second, (std::set<int>{0, 1, 2}));
    EXPECT_TRUE(list.shuffleBag.empty());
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
            const BagPick pick = inUse.NextNonRepeatingPick(list);
            inUse.AddImageInUse(&list, pick);
            inUse.ClearImagesInUse(); // the screen was shown
            shown.insert(pick.index);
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
    const BagPick first = inUse.NextNonRepeatingPick(list);
    inUse.AddImageInUse(&list, first);
    const BagPick second = inUse.NextNonRepeatingPick(list);
    inUse.AddImageInUse(&list, second);
    EXPECT_NE(first.index, second.index);
    // Both are in use: the bag is refilled, both are taken, and the last one taken repeats; the
    // other goes back to the new pass, whose turn it still is. The same seed shows which that is:
    // the bottom of the refilled order.
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        ZkConfigEntryManager twin;
        Fill(twin, 2);
        vl::test::SeedRandomForTest(seed);
        twin.RefillShuffleBag();
        vl::test::SeedRandomForTest(seed);
        list.shuffleBag.clear();
        EXPECT_EQ(inUse.NextNonRepeatingIndex(list), twin.shuffleBag.front()) << seed;
        EXPECT_EQ(list.shuffleBag, std::vector<int>{twin.shuffleBag.back()}) << seed;
    }
}

TEST(ImageChoice, AThrownAwayAttemptGivesItsPicturesBackToTheirPasses)
{
    vl::test::SeedRandomForTest(29);
    ZkConfigEntryManager list;
    Fill(list, 4);
    ImagesInUse inUse;
    for (int k = 0; k < 2; ++k)
        list.TakeNext(); // shown on earlier screens
    const std::vector<int> before = Sorted(list.shuffleBag);
    // An attempt takes the first pass's last two pictures and the two of the second pass that
    // are not in use by then.
    for (int k = 0; k < 4; ++k)
        inUse.AddImageInUse(&list, inUse.NextNonRepeatingPick(list));
    inUse.AddImageInUse(&list, BagPick{}); // the repeated single picture: no bag changes
    inUse.ReturnImagesInUse();
    EXPECT_TRUE(inUse.Pairs().empty());
    // As before the attempt: the first pass's two to come, then the whole second pass.
    EXPECT_EQ(Sorted({list.TakeNext().index, list.TakeNext().index}), before);
    std::vector<int> second;
    for (int k = 0; k < 4; ++k)
        second.push_back(list.TakeNext().index);
    EXPECT_EQ(Sorted(second), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(list.shuffleBag.empty());
}

// Screens of several picture cells, over many passes, with layout attempts thrown away at random
// and cells that find no region giving their picture back: every pass shows every picture once,
// so that at no screen has one picture been shown twice more often than another. Pictures were
// lost where a pass ended in the middle of a screen, and where a thrown-away attempt had taken the
// last pictures of a pass.
TEST(ImageChoice, NoPictureIsLostFromAPass)
{
    struct Case
    {
        int pictures;
        int cells;
    };
    for (const Case c : {Case{20, 9}, Case{100, 12}}) {
        vl::test::SeedRandomForTest(static_cast<std::uint32_t>(c.pictures));
        ZkConfigEntryManager list;
        Fill(list, c.pictures);
        ImagesInUse inUse;
        std::vector<int> shown(static_cast<std::size_t>(c.pictures), 0);
        const int screens = 12 * c.pictures / c.cells + 1;
        for (int screen = 0; screen < screens; ++screen) {
            for (int attempt = 0;; ++attempt) {
                inUse.ReturnImagesInUse();
                for (int cell = 0; cell < c.cells; ++cell) {
                    const BagPick pick = inUse.NextNonRepeatingPick(list);
                    if (ZK_UniformBelow(20) == 0) {
                        ImagesInUse::PutBackImage(&list, pick); // no region for it: the images end
                        break;
                    }
                    inUse.AddImageInUse(&list, pick);
                }
                if (attempt < 4 && ZK_UniformBelow(3) == 0)
                    continue; // thrown away
                break;
            }
            for (const ImagesInUse::Pair& pair : inUse.Pairs())
                ++shown[static_cast<std::size_t>(pair.index)];
            inUse.ClearImagesInUse();
            const auto [fewest, most] = std::minmax_element(shown.begin(), shown.end());
            ASSERT_LE(*most - *fewest, 1) << c.pictures << " pictures, " << c.cells << " cells, screen " << screen;
        }
    }
}

TEST(ImageChoice, PairsNameTheirList)
{
    ZkConfigEntryManager defaults;
    ZkConfigEntryManager book;
    Fill(defaults, 5);
    Fill(book, 5);
    ImagesInUse inUse;
    inUse.AddImageInUse(&book, BagPick{4, 1});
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
    inUse.AddImageInUse(&kept, BagPick{1, 1});
    inUse.AddImageInUse(&rebuilt, BagPick{2, 1});
    inUse.AddImageInUse(gone.get(), BagPick{0, 1});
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

// The entries of a list changed under pictures handed out from it: the pairs follow their
// pictures to the new indices (those gone leave), so that a build thrown away still gives them
// back to their pass.
TEST(ImageChoice, PairsFollowTheirPicturesWhenTheListChanges)
{
    ZkConfigEntryManager list;
    Fill(list, 6);
    ImagesInUse inUse;
    const std::uint64_t before = list.Generation();
    for (const int index : {1, 3, 5, -1})
        inUse.AddImageInUse(&list, BagPick{index, 1});
    // Index 3 gone, one new entry before index 5: 0 1 2 4 N 5.
    EntryMapping change;
    change.change = true;
    change.countBefore = 6;
    change.removed = {3};
    change.newOnes = {4};
    list.ClearEntries(); // a new generation, as the change makes
    Fill(list, 6);
    inUse.FollowMapping(&list, before, change);
    inUse.DropStale([](const ImagesInUse::Pair&) { return true; });
    std::vector<int> indices;
    for (const ImagesInUse::Pair& pair : inUse.Pairs())
        indices.push_back(pair.index);
    EXPECT_EQ(indices, (std::vector<int>{1, 5, -1}));
}
