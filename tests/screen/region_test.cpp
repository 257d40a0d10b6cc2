// The region list: grid splits, the merge of adjacent regions (held to the literal rule), overlap
// and usage marks, and the penalty pick.
#include "screen/zk_vmonitor.h"
#include "tests/screen/literal_merge.h"
#include "tests/support/test_seed.h"
#include "utility/zk_random.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>

namespace {

struct Tile
{
    int left, top, width, height, columns, rows, id;
};

ZkVMonitorManager Split(const std::vector<Tile>& tiles, bool skipWhole = false)
{
    ZkVMonitorManager list;
    for (const Tile& t : tiles)
        list.SplitIntoGrid(skipWhole, t.left, t.top, t.width, t.height, t.columns, t.rows, t.id, "");
    return list;
}

auto Fields(const ZkVMonitor& r)
{
    return std::make_tuple(r.left, r.top, r.width, r.height, r.cellsX, r.cellsY, r.monitorId, r.spansUnequal,
                           r.wholeMonitor);
}

// The indexed merge gives the literal rule's regions, in its order, with its flags.
void ExpectSameAsLiteral(const ZkVMonitorManager& list, const std::string& label)
{
    ZkVMonitorManager fast = list;
    ZkVMonitorManager literal = list;
    fast.MergeAdjacent();
    LiteralMergeAdjacent(literal);
    ASSERT_EQ(fast.monitors.size(), literal.monitors.size()) << label;
    for (std::size_t i = 0; i < fast.monitors.size(); ++i)
        ASSERT_EQ(Fields(fast.monitors[i]), Fields(literal.monitors[i])) << label << " region " << i;
}

void ExpectSameAsLiteral(const std::vector<Tile>& tiles, bool skipWhole, const std::string& label)
{
    ExpectSameAsLiteral(Split(tiles, skipWhole), label);
}

} // namespace

TEST(Regions, OverlapAndContainmentExcludeEdges)
{
    ZkVMonitor a;
    a.SetGeometry(0, 0, 100, 100, 1, 1, false, 0, true);
    ZkVMonitor right, inside, corner;
    right.SetGeometry(100, 0, 50, 100, 1, 1, false, 0, false);
    inside.SetGeometry(99, 99, 10, 10, 1, 1, false, 0, false);
    corner.SetGeometry(100, 100, 10, 10, 1, 1, false, 0, false);
    EXPECT_TRUE(a.Overlaps(&a));
    EXPECT_FALSE(a.Overlaps(nullptr));
    EXPECT_FALSE(a.Overlaps(&right));
    EXPECT_FALSE(a.Overlaps(&corner));
    EXPECT_TRUE(a.Overlaps(&inside));
    EXPECT_TRUE(a.ContainsPoint(50, 50));
    EXPECT_FALSE(a.ContainsPoint(0, 50));
    EXPECT_FALSE(a.ContainsPoint(100, 50));
}

TEST(Regions, GridCellsGoColumnByColumnAndDropTheRemainder)
{
    ZkVMonitorManager list;
    list.SplitIntoGrid(false, 10, 20, 1000, 600, 3, 2, 4, "main");
    ASSERT_EQ(list.monitors.size(), 7u);
    EXPECT_TRUE(list.monitors[0].wholeMonitor);
    EXPECT_EQ(list.monitors[0].width, 1000);
    const int expected[6][4] = {{10, 20, 333, 300},   {10, 320, 333, 300}, {343, 20, 333, 300},
                                {343, 320, 333, 300}, {676, 20, 333, 300}, {676, 320, 333, 300}};
    for (int k = 0; k < 6; ++k) {
        const ZkVMonitor& cell = list.monitors[static_cast<std::size_t>(k + 1)];
        EXPECT_EQ(std::make_tuple(cell.left, cell.top, cell.width, cell.height),
                  std::make_tuple(expected[k][0], expected[k][1], expected[k][2], expected[k][3]))
            << k;
        EXPECT_FALSE(cell.wholeMonitor);
        EXPECT_EQ(cell.monitorId, 4);
        EXPECT_EQ(cell.name, "main");
    }
}

TEST(Regions, SplitCountsOfZeroCountAsOneAndNegativeGiveNoCells)
{
    struct Case
    {
        int columns, rows;
        std::size_t regions;
    };
    for (const Case c : {Case{0, 0, 2}, Case{0, 2, 3}, Case{-1, 2, 1}, Case{2, -3, 1}}) {
        ZkVMonitorManager list;
        list.SplitIntoGrid(false, 0, 0, 800, 600, c.columns, c.rows, 0, "");
        EXPECT_EQ(list.monitors.size(), c.regions) << c.columns << "x" << c.rows;
    }
}

TEST(Regions, NothingSmallerThanAPixelOrBeyondIntIsAdded)
{
    struct Case
    {
        const char* label;
        int left, top, width, height, columns, rows;
        std::size_t regions;
    };
    const Case cases[] = {
        {"more columns than pixels", 0, 0, 1920, 1080, 20000, 1, 1},
        {"more rows than pixels", 0, 0, 10, 10, 3, 11, 1},
        {"no width", 0, 0, 0, 100, 2, 2, 0},
        {"a negative height", 0, 0, 100, -5, 2, 2, 0},
        {"a right edge beyond int", 2000000000, 0, 500000000, 100, 2, 1, 0},
        {"a bottom edge beyond int", 0, 100, 100, 2147483647, 1, 2, 0},
        {"wider than a window", 0, 0, 20000000, 100, 2, 1, 0},
        {"at the left end of int", -2147483647 - 1, 0, 16777215, 100, 2, 1, 3},
        {"at the right end of int", 2147483647 - 16777215, 2147483647 - 100, 16777215, 100, 2, 1, 3},
    };
    for (const Case& c : cases) {
        ZkVMonitorManager list;
        list.SplitIntoGrid(false, c.left, c.top, c.width, c.height, c.columns, c.rows, 0, "");
        EXPECT_EQ(list.monitors.size(), c.regions) << c.label;
        for (const ZkVMonitor& r : list.monitors)
            EXPECT_TRUE(IsRegionRect(r.left, r.top, r.width, r.height)) << c.label;
    }
}

TEST(Regions, FarOutRegionsOverlapAndMergeWithoutOverflow)
{
    ZkVMonitor far;
    far.SetGeometry(2000000000, 0, 147483647, 100, 1, 1, false, 0, true); // right edge at the end of int
    ZkVMonitor beside, inside;
    beside.SetGeometry(-2000000000, 0, 2000000000, 100, 1, 1, false, 1, true);
    inside.SetGeometry(2147483000, 50, 10, 10, 1, 1, false, 1, false);
    EXPECT_FALSE(far.Overlaps(&beside));
    EXPECT_TRUE(far.Overlaps(&inside));
    EXPECT_TRUE(far.ContainsPoint(2147483646, 50));

    // Two regions side by side whose union would be 3,000,000,000 pixels wide: the merge must not
    // even add their widths in int. Two regions a window wide, one above the other, still merge.
    for (const bool literal : {false, true}) {
        ZkVMonitorManager list;
        list.AddMonitor(-1500000000, 0, 1500000000, 100, 1, 1, false, 0, true, "");
        list.AddMonitor(0, 0, 1500000000, 100, 1, 1, false, 1, true, "");
        list.AddMonitor(0, 100, kMaxRegionSize, 100, 1, 1, false, 1, true, "");
        list.AddMonitor(0, 200, kMaxRegionSize, 100, 1, 1, false, 1, true, "");
        literal ? LiteralMergeAdjacent(list) : list.MergeAdjacent();
        ASSERT_EQ(list.monitors.size(), 5u) << literal;
        EXPECT_EQ(Fields(list.monitors[4]), std::make_tuple(0, 100, kMaxRegionSize, 200, 1, 2, 1, false, false));
    }
}

TEST(Regions, OneMonitorThreeByThreeMergesToEveryBlockOnce)
{
    ZkVMonitorManager list = Split({{0, 0, 1920, 1080, 3, 3, 0}});
    list.MergeAdjacent();
    ASSERT_EQ(list.monitors.size(), 36u);
    EXPECT_TRUE(list.monitors[0].wholeMonitor);
    std::set<std::tuple<int, int, int, int>> rects;
    for (std::size_t i = 0; i < list.monitors.size(); ++i) {
        const ZkVMonitor& r = list.monitors[i];
        rects.insert({r.left, r.top, r.width, r.height});
        EXPECT_EQ(r.monitorId, 0);
        EXPECT_FALSE(r.spansUnequal);
        EXPECT_EQ(r.wholeMonitor, i == 0);
    }
    EXPECT_EQ(rects.size(), 36u);
    // The first union is the first cell with the one below it (cells go column by column).
    EXPECT_EQ(Fields(list.monitors[10]), std::make_tuple(0, 0, 640, 720, 1, 2, 0, false, false));
    // Without whole regions the 3 x 3 block is made by the merge instead.
    ZkVMonitorManager cellsOnly = Split({{0, 0, 1920, 1080, 3, 3, 0}}, true);
    cellsOnly.MergeAdjacent();
    EXPECT_EQ(cellsOnly.monitors.size(), 36u);
    EXPECT_NE(cellsOnly.FindByRect(0, 0, 1920, 1080), nullptr);
}

TEST(Regions, UnequalNeighboursMakeUnequalUnions)
{
    struct Case
    {
        const char* label;
        std::vector<Tile> tiles;
        std::tuple<int, int, int, int> union_;
        bool unequal;
    };
    const std::vector<Case> cases = {
        {"side by side", {{0, 0, 1920, 1080, 1, 1, 0}, {1920, 0, 1280, 1080, 1, 1, 1}}, {0, 0, 3200, 1080}, true},
        {"stacked", {{0, 0, 1920, 1080, 1, 1, 0}, {0, 1080, 1920, 1200, 1, 1, 1}}, {0, 0, 1920, 2280}, true},
        {"equal", {{0, 0, 1920, 1080, 1, 1, 0}, {1920, 0, 1920, 1080, 1, 1, 1}}, {0, 0, 3840, 1080}, false},
    };
    for (const Case& c : cases) {
        ZkVMonitorManager list = Split(c.tiles);
        list.MergeAdjacent();
        const auto [left, top, width, height] = c.union_;
        const ZkVMonitor* merged = list.FindByRect(left, top, width, height);
        ASSERT_NE(merged, nullptr) << c.label;
        EXPECT_EQ(merged->monitorId, -1) << c.label;
        EXPECT_EQ(merged->spansUnequal, c.unequal) << c.label;
        EXPECT_FALSE(merged->wholeMonitor) << c.label;
    }
}

TEST(Regions, IndexedMergeMatchesTheLiteralRule)
{
    // Monitors of unequal sizes side by side and stacked, grids up to 6 x 6, overlapping tiles,
    // tiles that share an id, and cells of no width.
    const std::vector<std::pair<const char*, std::vector<Tile>>> layouts = {
        {"one 6x6", {{0, 0, 1920, 1080, 6, 6, 0}}},
        {"one 5x2", {{0, 0, 1000, 600, 5, 2, 0}}},
        {"two unequal 3x3", {{0, 0, 1920, 1080, 3, 3, 0}, {1920, 0, 1280, 1080, 3, 3, 1}}},
        {"two stacked 2x3", {{0, 0, 1920, 1080, 2, 3, 0}, {0, 1080, 1920, 1200, 2, 3, 1}}},
        {"three in a row 3x2",
         {{0, 0, 1280, 1024, 3, 2, 0}, {1280, 0, 1920, 1024, 3, 2, 1}, {3200, 0, 1280, 1024, 3, 2, 2}}},
        {"three mixed 4x4",
         {{0, 0, 1200, 1200, 4, 4, 0}, {1200, 0, 600, 1200, 4, 4, 1}, {0, 1200, 1800, 600, 4, 4, 2}}},
        {"tiles with own splits",
         {{0, 0, 900, 600, 3, 2, 0}, {900, 0, 600, 600, 2, 2, 1}, {0, 600, 1500, 300, 5, 1, 2}}},
        {"overlapping tiles", {{0, 0, 800, 600, 2, 2, 0}, {400, 0, 800, 600, 2, 2, 1}}},
        {"shared id", {{0, 0, 800, 600, 2, 1, 7}, {800, 0, 400, 600, 1, 1, 7}, {1200, 0, 800, 600, 2, 1, 3}}},
        {"cells of no width", {{0, 0, 2, 2, 3, 3, 0}, {2, 0, 2, 2, 3, 3, 1}}},
        {"monitors apart by margins", {{10, 10, 1900, 1060, 3, 3, 0}, {1930, 10, 1900, 1060, 3, 3, 1}}},
        {"two unequal 6x5 and 5x5", {{0, 0, 1920, 1080, 6, 5, 0}, {1920, 0, 1600, 1080, 5, 5, 1}}},
        // A union loses its flag while a pass is under way, and a later region of the same pass
        // must pair with it again.
        {"five in a row whose ids repeat",
         {{0, 0, 120, 120, 1, 1, 4},
          {120, 0, 120, 120, 1, 1, 1},
          {240, 0, 120, 120, 1, 1, 3},
          {360, 0, 60, 120, 1, 1, 3},
          {420, 0, 60, 120, 3, 2, 1}}},
    };
    for (const auto& [label, tiles] : layouts) {
        ExpectSameAsLiteral(tiles, false, label);
        ExpectSameAsLiteral(tiles, true, std::string(label) + " without whole regions");
    }

    // A list may hold what the grid split leaves out: regions of no or negative size, and one
    // rectangle twice with different flags (the first of the two is the one a union finds).
    ZkVMonitorManager odd;
    odd.AddMonitor(0, 0, 100, 100, 1, 1, true, 0, true, "");
    odd.AddMonitor(0, 0, 100, 100, 1, 1, false, 0, false, "");
    odd.AddMonitor(0, 0, 50, 100, 1, 1, false, 0, false, "");
    odd.AddMonitor(50, 0, 50, 100, 1, 1, false, 0, false, "");
    odd.AddMonitor(100, 0, 0, 100, 1, 1, true, 1, false, "");
    odd.AddMonitor(100, 0, 50, 100, 1, 1, false, 2, false, "");
    odd.AddMonitor(0, 100, 100, 0, 1, 1, false, 3, false, "");
    odd.AddMonitor(0, 100, 100, 40, 1, 1, true, 3, false, "");
    odd.AddMonitor(150, 0, -50, 100, 1, 1, false, 2, false, "");
    odd.AddMonitor(100, 100, 0, 0, 1, 1, false, 5, false, "");
    ExpectSameAsLiteral(odd, "odd regions");

    // Random tiles on a coarse lattice, so that edges meet often and unequal flags get cleared.
    std::mt19937 random(20240611);
    for (int round = 0; round < 150; ++round) {
        std::vector<Tile> tiles;
        const int count = 1 + int(random() % 3);
        for (int t = 0; t < count; ++t) {
            const int unit = 60;
            tiles.push_back({int(random() % 4) * unit, int(random() % 3) * unit, (1 + int(random() % 4)) * unit,
                             (1 + int(random() % 3)) * unit, 1 + int(random() % 4), 1 + int(random() % 3),
                             int(random() % 3)});
        }
        ExpectSameAsLiteral(tiles, random() % 4 == 0, "random round " + std::to_string(round));
    }
}

TEST(Regions, IndexedMergeMatchesTheLiteralRuleOnRowsOfUnequalMonitors)
{
    // Four or five monitors of unequal sizes edge to edge in a row, now and then one below it, with
    // ids that repeat: the unions across them are unequal until an equal union of the same
    // rectangle clears the flag, sometimes only passes later. A pass that forgets to visit such a
    // pair again shows in a few layouts per thousand, so the rounds are many.
    std::mt19937 random(20240612);
    for (int round = 0; round < 4000; ++round) {
        std::vector<Tile> tiles;
        const int count = 4 + int(random() % 2);
        int x = 0;
        for (int t = 0; t < count; ++t) {
            const int unit = 60;
            const int width = (1 + int(random() % 3)) * unit;
            const int height = (1 + int(random() % 2)) * unit;
            Tile tile{x, 0, width, height, 1 + int(random() % 3), 1 + int(random() % 2), 0};
            if (random() % 4 == 0) {
                tile.left = int(random() % 4) * unit;
                tile.top = height;
            } else {
                x += width;
            }
            tile.id = int(random() % 5);
            tiles.push_back(tile);
        }
        ExpectSameAsLiteral(tiles, random() % 3 != 0, "row round " + std::to_string(round));
        if (HasFailure())
            return;
    }
}

TEST(Regions, UsageMarksSpreadToOverlappingRegions)
{
    // Split 1 x 1: the whole region and its one cell share the rectangle; either marks both.
    ZkVMonitorManager list = Split({{0, 0, 800, 600, 1, 1, 0}, {800, 0, 800, 600, 1, 1, 1}});
    ASSERT_EQ(list.monitors.size(), 4u);
    list.SetUsageFlag(1, 1, &list.monitors[1], true);
    EXPECT_EQ(list.monitors[0].usage[1], 1);
    EXPECT_EQ(list.monitors[1].usage[1], 1);
    EXPECT_EQ(list.monitors[2].usage[1], 0);
    list.SetUsageFlag(1, 0, nullptr, true);
    for (const ZkVMonitor& r : list.monitors)
        EXPECT_EQ(r.usage[1], 0);
}

TEST(Regions, PenaltiesAddUpPerTerm)
{
    ZkVMonitor r;
    r.SetGeometry(0, 0, 1920, 1080, 2, 1, true, -1, false);
    RegionRequest fits;
    fits.allowUnequal = true;
    fits.allowSpan = true;
    fits.maxWidth = 9999;
    fits.maxHeight = 9999;
    fits.maxRatio = 177; // trunc(177.77...)
    EXPECT_EQ(ZkVMonitorManager::Penalty(r, fits), 0);
    struct Case
    {
        const char* label;
        void (*change)(RegionRequest&);
        int penalty;
    };
    const Case cases[] = {
        {"single cells only", [](RegionRequest& q) { q.singleCellsOnly = true; }, 1},
        {"no even spans", [](RegionRequest& q) { q.noEvenSpans = true; }, 1},
        {"no unequal", [](RegionRequest& q) { q.allowUnequal = false; }, 1},
        {"no span", [](RegionRequest& q) { q.allowSpan = false; }, 2},
        {"whole", [](RegionRequest& q) { q.requireWhole = true; }, 1},
        {"too narrow and too low", [](RegionRequest& q) { q.minWidth = 2000, q.minHeight = 1100; }, 2},
        {"too wide and too high", [](RegionRequest& q) { q.maxWidth = 100, q.maxHeight = 100; }, 2},
        {"ratio above", [](RegionRequest& q) { q.maxRatio = 176; }, 1},
        {"ratio below", [](RegionRequest& q) { q.minRatio = 178; }, 1},
    };
    for (const Case& c : cases) {
        RegionRequest q = fits;
        c.change(q);
        EXPECT_EQ(ZkVMonitorManager::Penalty(r, q), c.penalty) << c.label;
    }
}

TEST(Regions, PickPrefersFreeFitsThenTheClosestUnlessAFitIsOccupied)
{
    vl::test::SeedRandomForTest(7);
    // Three regions side by side: 100, 200 and 300 pixels wide.
    ZkVMonitorManager list;
    list.AddMonitor(0, 0, 100, 100, 1, 1, false, 0, true, "");
    list.AddMonitor(100, 0, 200, 100, 1, 1, false, 1, true, "");
    list.AddMonitor(300, 0, 300, 100, 1, 1, false, 2, true, "");
    RegionRequest wide;
    wide.minWidth = 250;
    wide.maxWidth = 400;
    wide.maxHeight = 100;
    wide.maxRatio = 9999;
    wide.allowClosest = true;
    EXPECT_EQ(list.PickAvailable(wide), &list.monitors[2]);

    // The one fit is taken: no closest region either (the fitting region is occupied).
    list.monitors[2].usage[1] = 1;
    EXPECT_EQ(list.PickAvailable(wide), nullptr);

    // No region fits at all: the free one with the smallest penalty, the first of equals.
    list.monitors[2].usage[1] = 0;
    RegionRequest huge = wide;
    huge.minWidth = 1000;
    huge.maxWidth = 2000;
    list.monitors[2].usage[0] = 1; // the debug cell's flag counts as used too
    EXPECT_EQ(list.PickAvailable(huge), &list.monitors[0]);
    huge.allowClosest = false;
    EXPECT_EQ(list.PickAvailable(huge), nullptr);
    huge.allowClosest = true;
    for (ZkVMonitor& r : list.monitors)
        r.usage[1] = 1;
    EXPECT_EQ(list.PickAvailable(huge), nullptr);
}

TEST(Regions, PickDrawsAmongAllFreeFits)
{
    vl::test::SeedRandomForTest(11);
    ZkVMonitorManager list = Split({{0, 0, 900, 300, 3, 1, 0}}, true);
    RegionRequest any;
    any.maxWidth = 9999;
    any.maxHeight = 9999;
    any.maxRatio = 9999;
    std::set<const ZkVMonitor*> seen;
    for (int k = 0; k < 200; ++k)
        seen.insert(list.PickAvailable(any));
    EXPECT_EQ(seen.size(), 3u);
}
