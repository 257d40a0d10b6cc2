// The region list from monitors and tiling lines, the window transforms, and the cell lists.
#include "tests/screen/fake_show_host.h"
#include "utility/zk_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace {

// Packing all four fields into one tuple lets a single EXPECT_EQ compare a region's position and
// size and print all four values when they differ.
auto Rect(const ZkVMonitor& r)
{
    return std::make_tuple(r.left, r.top, r.width, r.height);
}

} // namespace

// The cases show the accepted format: spaces around fields are allowed, a field that is not a
// number (the "x") reads as 0 without failing the line, a trailing comma leaves an empty rest, and
// the rest keeps its inner commas but is trimmed. Six fields or an empty line fail.
TEST(TilingLine, ParsesSevenFieldsAndTheRest)
{
    struct Case
    {
        const char* line;
        bool ok;
        std::tuple<int, int, int, int, int, int, int> fields;
        const char* rest;
    };
    const Case cases[] = {
        {"-1, 0, 0, 800, 600, 2, 1, main", true, {-1, 0, 0, 800, 600, 2, 1}, "main"},
        {"1,10,20,30,40,5,6", true, {1, 10, 20, 30, 40, 5, 6}, ""},
        {"1,10,20,30,40,5,6,", true, {1, 10, 20, 30, 40, 5, 6}, ""},
        {" 2 , x , 3 , 4 , 5 , 6 , 7 ,  a, b ", true, {2, 0, 3, 4, 5, 6, 7}, "a, b"},
        {"1,2,3,4,5,6", false, {}, ""},
        {"", false, {}, ""},
    };
    for (const Case& c : cases) {
        // Each output starts at 99 so that a failed parse that wrote anything would show; only n
        // is checked after a failure.
        int n = 99, l = 99, t = 99, w = 99, h = 99, hs = 99, vs = 99;
        // A successful parse must overwrite this, even to an empty string as in the second and
        // third cases.
        QString rest = "untouched";
        const bool ok = ScreenLayout::ParseCustomTilingLine(c.line, n, l, t, w, h, hs, vs, rest);
        EXPECT_EQ(ok, c.ok) << c.line;
        if (ok) {
            EXPECT_EQ(std::make_tuple(n, l, t, w, h, hs, vs), c.fields) << c.line;
            EXPECT_EQ(rest.toStdString(), c.rest) << c.line;
        } else {
            EXPECT_EQ(n, 99) << c.line; // nothing parsed is handed out
        }
    }
}

TEST(Layout, TilingLinesKeepTheirLineNumbers)
{
    ShowRig rig;
    rig.host.desktop = vl::Rect::FromSize(-100, 50, 1920, 1080);
    rig.host.layoutOptions.customTiling = true;
    rig.host.layoutOptions.dontMerge = true;
    rig.host.layoutOptions.tilingLines = {"// 5, 0, 0, 10, 10, 1, 1", "0, 0, 0, 800, 600, 1, 1", "",
                                          "-1, 800, 0, 800, 600, 2, 1, main", "1,2,3,4,5,6"};
    rig.host.layoutOptions.tilingText = rig.host.layoutOptions.tilingLines.join("\r\n");
    rig.Relayout();
    const auto& m = rig.layout.monitors.monitors;
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(Rect(m[0]), std::make_tuple(-100, 50, 800, 600));
    EXPECT_TRUE(m[0].wholeMonitor);
    EXPECT_EQ(m[2].monitorId, 3);
    EXPECT_EQ(m[2].name, "main");
    EXPECT_EQ(Rect(m[3]), std::make_tuple(700, 50, 400, 600));
    EXPECT_EQ(m[4].name, "main");
    EXPECT_TRUE(rig.host.advanceArmed);

    // A memo of blank lines is not empty: no line parses and there are no regions.
    rig.host.layoutOptions.tilingLines = {"", ""};
    rig.host.layoutOptions.tilingText = "\r\n\r\n";
    rig.Relayout();
    EXPECT_TRUE(rig.layout.monitors.monitors.empty());
}

// Each case checks the region count and the start of a debug log line. A count of 1 + N is the
// whole region plus N cells. Splits beyond 20 are clamped to 20 and logged, while lines whose
// numbers or edges leave int are skipped and logged by their one-based line number.
TEST(Layout, HostileTilingLinesAreLimitedOrLeftOut)
{
    struct Case
    {
        const char* label;
        QStringList lines;
        std::size_t regions;
        const char* logged; // a debug log line that begins so, or "" for none
        // By default desktop and client match, so the rig is not windowed and the scale is 1.
        vl::Rect desktop = vl::Rect::FromSize(0, 0, 1920, 1080);
        vl::Rect client = vl::Rect::FromSize(0, 0, 1920, 1080);
        bool merge = false;
        bool margins = false;
    };
    const Case cases[] = {
        {"a grid of a million cells", {"0, 0, 0, 1280, 1024, 1000, 1000"}, 1 + 400, "Tiling line 1: split 1000 x 1000"},
        {"more columns than pixels", {"0, 0, 0, 1920, 1080, 20000, 1"}, 1 + 20, "Tiling line 1: split 20000 x 1"},
        {"a width that wraps", {"0, 0, 0, 4294968216, 1024, 1, 1"}, 0, "Tiling line 1 skipped"},
        {"a width beyond long", {"0, 0, 0, 99999999999999999999, 1024, 1, 1"}, 0, "Tiling line 1 skipped"},
        {"a split beyond int", {"0, 0, 0, 800, 600, 2147483648, 1"}, 0, "Tiling line 1 skipped"},
        {"a right edge beyond int", {"0, 2000000000, 0, 500000000, 100, 2, 1"}, 0, "Tiling line 1 skipped"},
        {"a bottom edge beyond int", {"//", "0, 0, 2147483000, 100, 1000, 1, 1"}, 0, "Tiling line 2 skipped"},
        // The line fits, the desktop's corner left of the primary monitor moves it out of range.
        {"the desktop offset",
         {"0, -2147483648, 0, 100, 100, 1, 1"},
         0,
         "Tiling line 1 skipped",
         vl::Rect::FromSize(-1920, 0, 3840, 1080),
         vl::Rect::FromSize(-1920, 0, 3840, 1080)},
        // Each line fits int; no window is that wide.
        {"wider than a window",
         {"0, -1500000000, 0, 1500000000, 100, 1, 1", "1, 0, 0, 1500000000, 100, 1, 1"},
         0,
         "Tiling line 1 skipped"},
        // Each line is at most as wide as a window; their union would be wider and is no region.
        {"a union wider than a window",
         {"0, 0, 0, 10000000, 100, 1, 1", "1, 10000000, 0, 10000000, 100, 1, 1"},
         4,
         "",
         {},
         {},
         true},
        // Scaled ten times into the window, the corner and the width leave int.
        {"scaled beyond int",
         {"0, 1000000000, 0, 10, 10, 1, 1", "0, 0, 0, 1000000000, 10, 1, 1"},
         0,
         "Tiling line 1 skipped",
         vl::Rect::FromSize(0, 0, 100, 100),
         vl::Rect::FromSize(0, 0, 1000, 1000)},
        {"a tile smaller than its margins", {"0, 0, 0, 1920, 300, 3, 3"}, 0, "", {}, {}, true, true},
        {"cells smaller than a pixel", {"0, 0, 0, 10, 10, 20, 20"}, 1, ""},
    };
    for (const Case& c : cases) {
        ShowRig rig;
        rig.host.desktop = c.desktop;
        rig.host.client = c.client;
        // Windowed only when the client area differs from the desktop, as in the desktop offset
        // and scaled cases.
        rig.host.windowed = !(c.client == c.desktop);
        rig.host.layoutOptions.customTiling = true;
        rig.host.layoutOptions.dontMerge = !c.merge;
        rig.host.layoutOptions.margins = c.margins;
        // This has effect only in cases that turn margins on: a 300-pixel-tall tile loses 2 x 200
        // rows and keeps none.
        rig.host.layoutOptions.marginY = 200;
        rig.host.layoutOptions.tilingLines = c.lines;
        rig.host.layoutOptions.tilingText = c.lines.join("\r\n");
        rig.Relayout();
        const auto& m = rig.layout.monitors.monitors;
        EXPECT_EQ(m.size(), c.regions) << c.label;
        // Whatever the input, every region that is kept has a positive size and passes
        // IsRegionRect.
        for (const ZkVMonitor& r : m) {
            EXPECT_GE(r.width, 1) << c.label;
            EXPECT_GE(r.height, 1) << c.label;
            EXPECT_TRUE(IsRegionRect(r.left, r.top, r.width, r.height)) << c.label;
        }
        const std::string logged = c.logged;
        // rfind with position 0 matches only at the start, so this is a prefix test against each
        // log line.
        const bool found = std::any_of(rig.host.log.begin(), rig.host.log.end(),
                                       [&](const std::string& line) { return line.rfind(logged, 0) == 0; });
        // When no log line is expected the log must stay empty. The streamed log.front() is
        // evaluated only when the expectation fails, and then the log is not empty.
        if (!logged.empty())
            EXPECT_TRUE(found) << c.label;
        else
            EXPECT_TRUE(rig.host.log.empty()) << c.label << ": " << rig.host.log.front();
    }
}

// 1000 x 1000 is clamped to 20 x 20. Each cell is 1280 / 20 = 64 wide and 1024 / 20 = 51 tall,
// rounded down. The last cell starts at 19 x 51 = 969 and is still 51 tall, so the bottom 4 rows
// fall in no cell.
TEST(Layout, AClampedLineIsSplitIntoTwentyByTwenty)
{
    ShowRig rig;
    rig.host.layoutOptions.customTiling = true;
    rig.host.layoutOptions.dontMerge = true;
    rig.host.layoutOptions.tilingLines = {"0, 0, 0, 1280, 1024, 1000, 1000"};
    rig.host.layoutOptions.tilingText = rig.host.layoutOptions.tilingLines.join("");
    rig.Relayout();
    const auto& m = rig.layout.monitors.monitors;
    ASSERT_EQ(m.size(), 401u);
    EXPECT_EQ(Rect(m[1]), std::make_tuple(0, 0, 64, 51));
    EXPECT_EQ(Rect(m[400]), std::make_tuple(19 * 64, 19 * 51, 64, 51));
}

// With marginY 150, the 300-pixel monitor keeps 300 - 2 x 150 = 0 rows and is left out. The 36
// regions are every rectangle of cells in a 3 x 3 grid, C(4,2) x C(4,2) = 36, all on monitor id 1.
TEST(Layout, AMonitorSmallerThanItsMarginsGetsNoRegions)
{
    ShowRig rig;
    rig.host.screens = {vl::Rect::FromSize(0, 0, 1920, 300), vl::Rect::FromSize(1920, 0, 1920, 1080)};
    rig.host.desktop = rig.host.client = vl::Rect::FromSize(0, 0, 3840, 1080);
    rig.host.layoutOptions.margins = true;
    rig.host.layoutOptions.marginY = 150;
    rig.Relayout();
    // Only the second monitor: its whole region, nine cells and their unions.
    const auto& m = rig.layout.monitors.monitors;
    EXPECT_EQ(m.size(), 36u);
    for (const ZkVMonitor& r : m)
        EXPECT_EQ(r.monitorId, 1);
}

// The scales are 1920 / 3840 = 0.5 across and 270 / 1080 = 0.25 down, applied separately to x and
// width and to y and height.
TEST(Layout, WindowScalesAcrossAndDownApart)
{
    // The client area is half the desktop's width and a quarter of its height.
    ShowRig rig;
    rig.host.windowed = true;
    rig.host.desktop = vl::Rect::FromSize(-1920, 0, 3840, 1080);
    rig.host.client = vl::Rect::FromSize(100, 50, 1920, 270);
    rig.host.layoutOptions.customTiling = true;
    rig.host.layoutOptions.dontMerge = true;
    rig.host.layoutOptions.tilingLines = {"0, 1920, 108, 384, 216, 1, 1"};
    rig.host.layoutOptions.tilingText = rig.host.layoutOptions.tilingLines.join("");
    rig.Relayout();
    EXPECT_DOUBLE_EQ(rig.layout.previewScaleX, 0.5);
    EXPECT_DOUBLE_EQ(rig.layout.previewScaleY, 0.25);
    const auto& m = rig.layout.monitors.monitors;
    // The one tiling line gives the whole region and its single cell.
    ASSERT_EQ(m.size(), 2u);
    // From the desktop's corner: 1920 across is 960 in the window, 108 down is 27.
    EXPECT_EQ(Rect(m[0]), std::make_tuple(100 + 960, 50 + 27, 192, 54));
    // DesktopToWindowRect takes desktop coordinates. Here left is 400 from the desktop's corner,
    // giving 100 + 400 x 0.5 = 300. Top gives 50 + 1000 x 0.25 = 300, width gives 1000 x 0.5 =
    // 500, and height gives 40 x 0.25 = 10. It returns true for a rect that fits.
    int left = -1920 + 400, top = 1000, width = 1000, height = 40;
    EXPECT_TRUE(rig.layout.DesktopToWindowRect(left, top, width, height));
    EXPECT_EQ(std::make_tuple(left, top, width, height), std::make_tuple(100 + 200, 50 + 250, 500, 10));
    // ScreenToFormPoint only subtracts the client corner (1060 - 100, 77 - 50). The result is
    // window-local and is not scaled back to desktop units.
    int x = 1060, y = 77;
    rig.layout.ScreenToFormPoint(x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(960, 27));
}

// The second screen repeats the first and makes no region, yet the third keeps monitor id 2, so
// ids follow the screen list. Margins shrink 1920 x 1080 to 1900 x 1040 at 10,20.
TEST(Layout, MonitorsWithMarginsMirrorsAndMergeOptions)
{
    ShowRig rig;
    rig.host.screens = {vl::Rect::FromSize(0, 0, 1920, 1080), vl::Rect::FromSize(0, 0, 1920, 1080),
                        vl::Rect::FromSize(1920, 0, 1920, 1080)};
    rig.host.desktop = vl::Rect::FromSize(0, 0, 3840, 1080);
    rig.host.client = rig.host.desktop;
    rig.host.layoutOptions.margins = true;
    rig.host.layoutOptions.marginX = 10;
    rig.host.layoutOptions.marginY = 20;
    rig.host.layoutOptions.splitMonitors = false;
    rig.Relayout();
    const auto& m = rig.layout.monitors.monitors;
    // The mirrored monitor is skipped; the other two get margins and do not meet, so nothing merges.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(Rect(m[0]), std::make_tuple(10, 20, 1900, 1040));
    EXPECT_EQ(m[1].monitorId, 2);

    struct Case
    {
        bool dontMerge, notEvenFull;
        std::size_t regions;
    };
    rig.host.layoutOptions.margins = false;
    rig.host.layoutOptions.splitMonitors = true;
    rig.host.screens = {vl::Rect::FromSize(0, 0, 1920, 1080)};
    // On one monitor with a 3 x 3 split, merging gives all 36 rectangles. Without merging there
    // are 10, the whole region plus nine cells. With noMergeNotEvenFull as well there are the nine
    // cells alone.
    for (const Case c : {Case{false, false, 36}, Case{true, false, 10}, Case{true, true, 9}}) {
        rig.host.layoutOptions.dontMerge = c.dontMerge;
        rig.host.layoutOptions.noMergeNotEvenFull = c.notEvenFull;
        rig.Relayout();
        // m refers to the layout's vector itself, so each Relayout's new list is what is counted.
        EXPECT_EQ(m.size(), c.regions) << c.dontMerge << c.notEvenFull;
    }
}

TEST(Layout, WindowRegionsLieOnTheClientArea)
{
    ShowRig rig;
    rig.host.windowed = true;
    rig.host.desktop = vl::Rect::FromSize(0, 0, 1920, 1080);
    // The client area sits below a title bar; the regions use it, not the outer frame.
    rig.host.client = vl::Rect::FromSize(300, 228, 960, 540);
    rig.host.layoutOptions.splitMonitors = false;
    rig.Relayout();
    EXPECT_DOUBLE_EQ(rig.layout.previewScaleX, 0.5);
    ASSERT_EQ(rig.layout.monitors.monitors.size(), 1u);
    ZkVMonitor* whole = &rig.layout.monitors.monitors[0];
    EXPECT_EQ(Rect(*whole), std::make_tuple(300, 228, 960, 540));
    TImageFrame* cell = rig.cells.CreateImageFrame(whole);
    // The cell's geometry is relative to its parent window, so the client corner becomes 0,0. A
    // new cell starts hidden, and FindMonitorForFrame maps it back to its region.
    EXPECT_EQ(cell->geometry(), QRect(0, 0, 960, 540));
    EXPECT_EQ(cell->parentWidget(), rig.host.window.get());
    EXPECT_TRUE(cell->isHidden());
    EXPECT_EQ(rig.cells.FindMonitorForFrame(cell), whole);
}

// With a 1 x 1 split there are two regions. Placing a quote cell on the cell region raises
// usage[1] on that region and on the whole region it lies in.
TEST(CellLists, PlacingMarksRetiringKeepsDeletingDetaches)
{
    ShowRig rig;
    rig.host.layoutOptions.splitColumns = 1;
    rig.host.layoutOptions.splitRows = 1;
    rig.host.layoutOptions.dontMerge = true;
    rig.Relayout();
    auto& m = rig.layout.monitors.monitors;
    ASSERT_EQ(m.size(), 2u); // the whole monitor and its one cell
    rig.cells.CreateQuoteFrame(&m[1]);
    EXPECT_EQ(m[0].usage[1], 1);
    EXPECT_EQ(m[1].usage[1], 1);

    // The first RetireFrames moves live cells to oldFrames. ResetMonitorUsage zeroes the counts.
    // The second RetireFrames deletes the retired cell, logged as "delete 0".
    rig.cells.RetireFrames();
    EXPECT_TRUE(rig.cells.frames.empty());
    ASSERT_EQ(rig.cells.oldFrames.size(), 1u);
    rig.cells.ResetMonitorUsage();
    EXPECT_EQ(m[0].usage[1], 0);
    rig.cells.RetireFrames();
    EXPECT_TRUE(rig.cells.oldFrames.empty());
    EXPECT_EQ(rig.host.events.events, (std::vector<std::string>{"delete 0"}));

    // A null cell is refused with false, and a cell whose geometry matches no region yields
    // nullptr. Each posts a message, in the order shown.
    EXPECT_FALSE(rig.cells.AddFrameToKeepListOrError(nullptr));
    TImageFrame stray;
    stray.setGeometry(5, 5, 10, 10);
    EXPECT_EQ(rig.cells.FindMonitorForFrame(&stray), nullptr);
    EXPECT_EQ(rig.host.messages, (std::vector<std::string>{"ATTN: INTERNAL ERROR -- NULL framep passed to "
                                                           "AddFrameToKeepListOrError",
                                                           "FindMonitorForFrame not found!"}));
}

TEST(CellLists, PickLogsTheRegionAndReportsAFailureWhenAsked)
{
    ShowRig rig;
    rig.Relayout();
    // No region is 99999 wide, so the pick fails. Passing true makes it also post the
    // internal-error message. The log line reads 0 for this failure and 1 for the successful
    // whole-region pick below.
    RegionRequest none;
    none.minWidth = 99999;
    EXPECT_EQ(rig.layout.PickRandomAvailableMonitor(none, true), nullptr);
    EXPECT_EQ(rig.host.log.back(), "Picked Monitor: 0");
    EXPECT_EQ(rig.host.messages.back(),
              "ATTN: INTERNAL ERROR - couldnt find available monitor in PickRandomAvailableMonitor");
    RegionRequest whole;
    whole.requireWhole = true;
    whole.maxWidth = whole.maxHeight = whole.maxRatio = 9999;
    EXPECT_EQ(rig.layout.PickRandomAvailableMonitor(whole, false), &rig.layout.monitors.monitors[0]);
    EXPECT_EQ(rig.host.log.back(), "Picked Monitor: 1");
}

// With the debug option the cell shows its file name; in the preview the caption is off even with
// the option set.
TEST(CellLists, CaptionsFollowTheOptionOutsideThePreview)
{
    ShowRig rig;
    rig.Relayout();
    TImageFrame* cell = rig.cells.CreateImageFrame(&rig.layout.monitors.monitors[1]);
    rig.host.show.filenameImageDebug = true;
    rig.cells.RefreshFrameCaptions();
    EXPECT_TRUE(cell->GetShowFileName());
    rig.host.preview = true;
    rig.cells.RefreshFrameCaptions();
    EXPECT_FALSE(cell->GetShowFileName());
}
