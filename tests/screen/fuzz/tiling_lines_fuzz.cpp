// libFuzzer target of the region list built from custom tiling lines or monitors. The first line
// of the input sets the scene: desktop and client area (left, top, width, height each), the
// margins across and down, and flags (1 windowed, 2 margins, 4 no merging, 8 not even whole
// regions, 16 the lines are monitors "-, left, top, width, height"); up to three more lines are
// the tiling lines. Every region must be at least a pixel, lie within int in desktop and window
// coordinates, be no larger than a window, and a line give at most 20 x 20 grid cells; the indexed merge must give what the
// literal rule gives on small lists (larger ones are only split: their merge is the benchmark's
// and the unit tests' business, and would make each run slow). A broken invariant aborts.
#include "screen/cell_lists.h"
#include "screen/screen_layout.h"
#include "screen/show_host.h"
#include "tests/screen/literal_merge.h"
#include "tests/support/fuzz_require.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

using vl::fuzz::Require;

// Only what a relayout asks of the program; no window, no cells.
class LayoutOnlyHost : public ShowHost
{
public:
    bool WindowedMode() const override { return windowed; }
    bool PreviewMode() const override { return false; }
    bool Closing() const override { return false; }
    bool AbortRequested() const override { return false; }
    bool RelayoutPending() const override { return false; }
    bool BuildingScreen() const override { return false; }
    void SetBuildFlags(bool, bool) override {}
    LayoutOptions ReadLayoutOptions() override { return options; }
    ShowOptions ReadShowOptions() override { return {}; }
    std::vector<vl::Rect> MonitorBounds() override { return screens; }
    vl::Rect DesktopRect() override { return desktop; }
    vl::Rect ClientArea() override { return client; }
    QWidget* CellParent() override { return nullptr; }
    void ProcessMessages() override {}
    void StopAutoAdvance() override {}
    void StopTimersForBuild() override {}
    void ArmAutoAdvance() override {}
    void UpdateFastFrameTimer() override {}
    ZkBookManager& Books() override { return books; }
    ZkConfigEntryManager& DefaultImages() override { return images; }
    std::string AwayText() override { return {}; }
    void ApplyFolderChanges() override {}
    bool PictureExists(const std::string&) override { return true; }
    void LoadCustomTexts() override {}
    const std::vector<std::string>& CustomTexts() override { return texts; }
    ZkRandVectT& CustomTextOrder() override { return order; }
    void ForgetScriptedImageLists() override {}
    void RunImageListScriptsOnce(ZkConfigEntryManager*) override {}
    void ProcessMetaQuote(std::string&, BookStore*&, ConfigEntryBook*&, ZkVMonitor*) override {}
    TQuoteFrame* NewQuoteFrame() override { return nullptr; }
    TDateFrame* NewDateFrame() override { return nullptr; }
    TImageFrame* NewImageFrame() override { return nullptr; }
    TDebugFrame* NewDebugFrame() override { return nullptr; }
    TSBaseFrame* DebugFrame() override { return nullptr; }
    void DebugLog(const std::string&) override {}
    void ShowMessage(const std::string&) override {}

    bool windowed = false;
    LayoutOptions options;
    std::vector<vl::Rect> screens;
    vl::Rect desktop;
    vl::Rect client;
    ZkBookManager books;
    ZkConfigEntryManager images;
    std::vector<std::string> texts;
    ZkRandVectT order;
};

// The numbers of a comma-separated line; what is no number counts as 0.
std::vector<long long> Numbers(const std::string& line)
{
    std::vector<long long> values;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find(',', start);
        if (end == std::string::npos)
            end = line.size();
        std::size_t first = start;
        while (first < end && line[first] == ' ')
            ++first;
        long long value = 0;
        std::from_chars(line.data() + first, line.data() + end, value);
        values.push_back(value);
        start = end + 1;
    }
    return values;
}

// A real desktop: corners within 100,000 pixels, sizes from 1 to 100,000.
vl::Rect Scene(const std::vector<long long>& n, std::size_t at)
{
    auto get = [&](std::size_t k) { return k < n.size() ? n[k] : 0; };
    auto corner = [](long long v) { return static_cast<int>(std::clamp(v, -100000LL, 100000LL)); };
    auto size = [](long long v) { return static_cast<int>(std::clamp(v, 1LL, 100000LL)); };
    return vl::Rect::FromSize(corner(get(at)), corner(get(at + 1)), size(get(at + 2)), size(get(at + 3)));
}

auto Fields(const ZkVMonitor& r)
{
    return std::make_tuple(r.left, r.top, r.width, r.height, r.cellsX, r.cellsY, r.monitorId, r.spansUnequal,
                           r.wholeMonitor);
}

void CheckRegions(const std::vector<ZkVMonitor>& regions, const vl::Rect& client, std::size_t lines)
{
    std::size_t gridCells = 0;
    for (const ZkVMonitor& r : regions) {
        Require(r.width >= 1 && r.height >= 1, "every region is at least a pixel");
        Require(IsRegionRect(r.left, r.top, r.width, r.height), "every region fits int and a window");
        Require(RectFitsInt(std::int64_t(r.left) - client.left, std::int64_t(r.top) - client.top, r.width, r.height),
                "every region fits int in the window");
        Require(r.cellsX >= 1 && r.cellsY >= 1, "a region spans at least one cell");
        gridCells += !r.wholeMonitor && r.cellsX == 1 && r.cellsY == 1 ? 1 : 0;
    }
    Require(gridCells <= 400 * lines, "at most 20 x 20 cells a line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> lines;
    std::string text(reinterpret_cast<const char*>(data), size);
    for (std::size_t start = 0; start <= text.size() && lines.size() < 4;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const std::vector<long long> scene = Numbers(lines.at(0));
    const long long flags = scene.size() > 10 ? scene[10] : 0;

    LayoutOnlyHost host;
    host.desktop = Scene(scene, 0);
    host.client = Scene(scene, 4);
    host.windowed = (flags & 1) != 0;
    if (!host.windowed)
        host.client = host.desktop;
    LayoutOptions& o = host.options;
    o.margins = (flags & 2) != 0;
    o.marginX = static_cast<int>(std::clamp(scene.size() > 8 ? scene[8] : 0, 0LL, 400LL));
    o.marginY = static_cast<int>(std::clamp(scene.size() > 9 ? scene[9] : 0, 0LL, 400LL));
    o.dontMerge = (flags & 4) != 0;
    o.noMergeNotEvenFull = (flags & 8) != 0;
    o.splitMonitors = true;
    o.splitColumns = 3;
    o.splitRows = 3;
    const bool monitorsOnly = (flags & 16) != 0;
    for (std::size_t k = 1; k < lines.size(); ++k) {
        if (monitorsOnly)
            host.screens.push_back(Scene(Numbers(lines[k]), 1));
        else
            o.tilingLines.push_back(QString::fromUtf8(lines[k].data(), qsizetype(lines[k].size())));
    }
    o.customTiling = !monitorsOnly;
    o.tilingText = o.tilingLines.join("\r\n");

    // Without merging first: the lines' own regions, whatever their number.
    const bool merge = !o.dontMerge;
    o.dontMerge = true;
    if (merge)
        o.noMergeNotEvenFull = false; // keeps the whole regions that the merge would start from
    ScreenLayout unmerged(host);
    CellLists cells(host, unmerged);
    unmerged.BuildVirtualMonitors(cells);
    CheckRegions(unmerged.monitors.monitors, host.client, lines.size() - 1);

    // Merged, on lists small enough for the literal rule, which the indexed merge is held to.
    if (merge && unmerged.monitors.monitors.size() <= 40) {
        o.dontMerge = false;
        ScreenLayout merged(host);
        merged.BuildVirtualMonitors(cells);
        const std::vector<ZkVMonitor>& regions = merged.monitors.monitors;
        CheckRegions(regions, host.client, lines.size() - 1);
        ZkVMonitorManager literal = unmerged.monitors;
        LiteralMergeAdjacent(literal);
        Require(literal.monitors.size() == regions.size(), "the merge adds the literal rule's regions");
        for (std::size_t i = 0; i < regions.size(); ++i)
            Require(Fields(literal.monitors[i]) == Fields(regions[i]), "the merge's regions are the literal rule's");
    }
    return 0;
}
