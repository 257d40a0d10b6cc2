// The region list from monitors and tiling lines, the window transforms, and the cell lists.
#include "tests/screen/fake_show_host.h"
#include "utility/zk_random.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

auto Rect(const ZkVMonitor& r)
{
    return std::make_tuple(r.left, r.top, r.width, r.height);
}

} // namespace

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
        int n = 99, l = 99, t = 99, w = 99, h = 99, hs = 99, vs = 99;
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
    for (const Case c : {Case{false, false, 36}, Case{true, false, 10}, Case{true, true, 9}}) {
        rig.host.layoutOptions.dontMerge = c.dontMerge;
        rig.host.layoutOptions.noMergeNotEvenFull = c.notEvenFull;
        rig.Relayout();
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
    EXPECT_EQ(cell->geometry(), QRect(0, 0, 960, 540));
    EXPECT_EQ(cell->parentWidget(), rig.host.window.get());
    EXPECT_TRUE(cell->isHidden());
    EXPECT_EQ(rig.cells.FindMonitorForFrame(cell), whole);
}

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

    rig.cells.RetireFrames();
    EXPECT_TRUE(rig.cells.frames.empty());
    ASSERT_EQ(rig.cells.oldFrames.size(), 1u);
    rig.cells.ResetMonitorUsage();
    EXPECT_EQ(m[0].usage[1], 0);
    rig.cells.RetireFrames();
    EXPECT_TRUE(rig.cells.oldFrames.empty());
    EXPECT_EQ(rig.host.events.events, (std::vector<std::string>{"delete 0"}));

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
