/*
 * Builds the list of screen regions from either the custom tiling lines or the monitor bounds.
 * Each rectangle is shaped by margins and, in windowed or preview mode, by scaling the desktop
 * onto the client area, and any rectangle that cannot fit an int or a window is refused.
 * BuildVirtualMonitors stops auto advance and deletes the cells first, recomputes the preview
 * scale before any ToWindow call, and re-arms auto advance last, after the optional merge.
 * Rectangles stay in 64 bits as WideRect until StoreInts copies them into ints.
 */
#include "screen/screen_layout.h"

#include "platform/qt_strings.h"
#include "screen/cell_lists.h"
#include "screen/show_host.h"
#include "utility/zk_text.h"
#include "utility/zk_text_qt.h"

#include <QWidget>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

// InWindowRange's size limit equals the largest widget size, so every accepted region can be a
// widget's geometry.
static_assert(kMaxRegionSize == QWIDGETSIZE_MAX, "a region is never larger than a window can be");

namespace {

// A number of a tiling line as ZK_StringToLong reads it (0 for what is no number); false when it
// is a number that does not fit an int.
bool TilingNumber(const std::string& text, int& value)
{
    const long number = ZK_StringToLong(text);
    // A long can be wider than int, and such a value would be truncated by the cast below.
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return false;
    if (number == 0) {
        // ZK_StringToLong reads a number beyond long as 0 too.
        std::size_t start = 0;
        while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
            ++start;
        const char* first = text.data() + start;
        const char* last = text.data() + text.size();
        // from_chars only tells an overflow apart from a real zero or a non-number; blanks and a
        // plus sign are skipped because from_chars accepts neither. For example,
        // "99999999999999999999" reads as 0 above but is out of range here, so it returns false,
        // while any other failure keeps the 0.
        if (first < last && *first == '+')
            ++first;
        long long ignored = 0;
        if (std::from_chars(first, last, ignored).ec == std::errc::result_out_of_range)
            return false;
    }
    value = static_cast<int>(number);
    return true;
}

std::string LineLabel(int index)
{
    return "Tiling line " + ZK_LongToString(index + 1);
}

} // namespace

void ScreenLayout::BuildVirtualMonitors(CellLists& cells)
{
    // Auto advance stops before the cells are deleted, and the scale is recomputed before shape
    // calls ToWindow.
    host_.StopAutoAdvance();
    cells.DeleteFrames();
    ComputePreviewScale();
    monitors.monitors.clear();

    const LayoutOptions options = host_.ReadLayoutOptions();
    const bool skipWhole = options.dontMerge && options.noMergeNotEvenFull;
    const bool transform = host_.WindowedMode() || host_.PreviewMode();
    // Margins and the window transform, in 64 bits; false when the result cannot be a region.
    auto shape = [&](WideRect& rect, int& left, int& top, int& width, int& height) {
        // Margins apply in desktop coordinates before the window transform; the four ints are
        // written only when both checks pass.
        if (options.margins)
            ZkVMonitorManager::ApplyMargins(rect.left, rect.top, rect.width, rect.height, options.marginX,
                                            options.marginY);
        if (transform)
            rect = ToWindow(rect);
        return InWindowRange(rect) && StoreInts(rect, left, top, width, height);
    };

    if (options.customTiling && !options.tilingText.isEmpty()) {
        for (int i = 0; i < options.tilingLines.size(); ++i) {
            const QString& line = options.tilingLines[i];
            if (line.size() >= 2 && line.startsWith("//"))
                continue;
            int number = 0, left = 0, top = 0, width = 0, height = 0, hsplit = 0, vsplit = 0;
            QString rest;
            if (!ParseCustomTilingLine(line, number, left, top, width, height, hsplit, vsplit, rest)) {
                // Blank lines are dropped silently; any other line that fails to parse is logged
                // with its one-based number.
                if (!line.trimmed().isEmpty())
                    host_.DebugLog(LineLabel(i) + " skipped: " + vl::ToStdString(line));
                continue;
            }
            // More cells than the grid options allow would only make the merge run for ever.
            if (hsplit > kMaxSplit || vsplit > kMaxSplit) {
                host_.DebugLog(LineLabel(i) + ": split " + ZK_LongToString(hsplit) + " x " + ZK_LongToString(vsplit) +
                               " limited to " + ZK_LongToString(kMaxSplit));
                hsplit = std::min(hsplit, kMaxSplit);
                vsplit = std::min(vsplit, kMaxSplit);
            }
            // Tiling coordinates are relative to the desktop's corner, and adding them in 64 bits
            // keeps the sum from overflowing int.
            WideRect rect{std::int64_t(left) + desktopRect.left, std::int64_t(top) + desktopRect.top, width, height};
            if (!shape(rect, left, top, width, height)) {
                host_.DebugLog(LineLabel(i) + " skipped: its rectangle is larger than a window or lies beyond int");
                continue;
            }
            // With -1, the region number is the line's zero-based index, which counts comment and
            // skipped lines too.
            if (number == -1)
                number = i;
            monitors.SplitIntoGrid(skipWhole, left, top, width, height, hsplit, vsplit, number, vl::ToStdString(rest));
        }
    } else {
        const std::vector<vl::Rect> screens = host_.MonitorBounds();
        for (std::size_t i = 0; i < screens.size(); ++i) {
            WideRect rect{screens[i].left, screens[i].top, screens[i].Width(), screens[i].Height()};
            int left = 0, top = 0, width = 0, height = 0;
            if (!shape(rect, left, top, width, height) || width < 1 || height < 1)
                continue; // nothing can be shown on it
            if (monitors.OverlapsExisting(left, top, width, height))
                continue; // a mirrored or duplicated monitor
            // The id is the monitor's index among all bounds, skipped ones included, so ids can
            // have gaps.
            const int id = static_cast<int>(i);
            if (options.splitMonitors)
                monitors.SplitIntoGrid(skipWhole, left, top, width, height, options.splitColumns, options.splitRows, id,
                                       "");
            else
                monitors.AddMonitor(left, top, width, height, 1, 1, false, id, true, "");
        }
    }
    if (!options.dontMerge)
        monitors.MergeAdjacent();
    host_.ArmAutoAdvance();
}

bool ScreenLayout::ParseCustomTilingLine(const QString& line, int& number, int& left, int& top, int& width, int& height,
                                         int& hsplit, int& vsplit, QString& rest)
{
    int* const fields[] = {&number, &left, &top, &width, &height, &hsplit, &vsplit};
    // All seven comma-separated numbers are read into a local array first, so no output changes
    // when any field fails; rest receives what remains after the seventh field.
    int values[7] = {};
    QString remaining = line;
    QString head;
    for (int& value : values) {
        if (!ZK_SplitAtFirstDelimiter(remaining, head, ",", true))
            return false;
        if (!TilingNumber(vl::ToStdString(head), value))
            return false;
    }
    for (int k = 0; k < 7; ++k)
        *fields[k] = values[k];
    rest = remaining;
    return true;
}

void ScreenLayout::ComputePreviewScale()
{
    desktopRect = host_.DesktopRect();
    const vl::Rect client = host_.ClientArea();
    const int desktopWidth = desktopRect.Width();
    const int desktopHeight = desktopRect.Height();
    // A desktop of zero or negative size keeps a scale of one instead of dividing by it; for
    // example, a desktop 3840 wide and a client 960 wide give 0.25.
    previewScaleX = desktopWidth > 0 ? double(client.Width()) / desktopWidth : 1.0;
    previewScaleY = desktopHeight > 0 ? double(client.Height()) / desktopHeight : 1.0;
}

ScreenLayout::WideRect ScreenLayout::ToWindow(const WideRect& rect) const
{
    const vl::Rect client = host_.ClientArea();
    // In doubles: the differences of ints here are exact, and a scaled value beyond the 64-bit
    // range saturates (the caller refuses anything beyond int).
    auto whole = [](double value) {
        constexpr double limit = 9.0e18;
        return static_cast<std::int64_t>(std::clamp(std::trunc(value), -limit, limit));
    };
    WideRect result;
    result.width = whole(double(rect.width) * previewScaleX);
    result.height = whole(double(rect.height) * previewScaleY);
    // The offset from the desktop corner is scaled and placed at the client's corner; for example,
    // scale 0.25, desktop left 0, client left 100 and rect left 1920 give 100 + 480 = 580.
    result.left = whole(client.left + double(rect.left - desktopRect.left) * previewScaleX);
    result.top = whole(client.top + double(rect.top - desktopRect.top) * previewScaleY);
    return result;
}

bool ScreenLayout::InWindowRange(const WideRect& rect) const
{
    // The cells stand in the window at the region less the client area's corner, and are no
    // larger than a window can be.
    const vl::Rect client = host_.ClientArea();
    return rect.width <= kMaxRegionSize && rect.height <= kMaxRegionSize &&
           RectFitsInt(rect.left, rect.top, rect.width, rect.height) &&
           RectFitsInt(rect.left - client.left, rect.top - client.top, rect.width, rect.height);
}

bool ScreenLayout::DesktopToWindowRect(int& left, int& top, int& width, int& height) const
{
    // The same transform for a caller holding ints; on false the four values are left unchanged.
    return StoreInts(ToWindow({left, top, width, height}), left, top, width, height);
}

bool ScreenLayout::StoreInts(const WideRect& rect, int& left, int& top, int& width, int& height)
{
    if (!RectFitsInt(rect.left, rect.top, rect.width, rect.height))
        return false;
    left = static_cast<int>(rect.left);
    top = static_cast<int>(rect.top);
    width = static_cast<int>(rect.width);
    height = static_cast<int>(rect.height);
    return true;
}

void ScreenLayout::ScreenToFormPoint(int& x, int& y) const
{
    // Subtracts the client area's corner without scaling.
    const vl::Rect client = host_.ClientArea();
    x -= client.left;
    y -= client.top;
}

ZkVMonitor* ScreenLayout::PickRandomAvailableMonitor(const RegionRequest& request, bool showError)
{
    ZkVMonitor* region = monitors.PickAvailable(request);
    if (showError && region == nullptr)
        host_.ShowMessage("ATTN: INTERNAL ERROR - couldnt find available monitor in PickRandomAvailableMonitor");
    // The log shows the region's one-based position in the list, or 0 when none was available; the
    // message appears only when showError is set.
    const long number = region == nullptr ? 0 : long(region - monitors.monitors.data()) + 1;
    host_.DebugLog("Picked Monitor: " + ZK_LongToString(number));
    return region;
}
