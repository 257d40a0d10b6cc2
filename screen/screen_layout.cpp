#include "screen/screen_layout.h"

#include "platform/qt_strings.h"
#include "screen/cell_lists.h"
#include "screen/show_host.h"
#include "utility/zk_text.h"
#include "utility/zk_text_qt.h"

#include <cmath>

void ScreenLayout::BuildVirtualMonitors(CellLists& cells)
{
    host_.StopAutoAdvance();
    cells.DeleteFrames();
    ComputePreviewScale();
    monitors.monitors.clear();

    const LayoutOptions options = host_.ReadLayoutOptions();
    const bool skipWhole = options.dontMerge && options.noMergeNotEvenFull;
    const bool transform = host_.WindowedMode() || host_.PreviewMode();
    auto shape = [&](int& left, int& top, int& width, int& height) {
        if (options.margins)
            ZkVMonitorManager::ApplyMargins(left, top, width, height, options.marginX, options.marginY);
    };

    if (options.customTiling && !options.tilingText.isEmpty()) {
        for (int i = 0; i < options.tilingLines.size(); ++i) {
            const QString& line = options.tilingLines[i];
            if (line.size() >= 2 && line.startsWith("//"))
                continue;
            int number = 0, left = 0, top = 0, width = 0, height = 0, hsplit = 0, vsplit = 0;
            QString rest;
            if (!ParseCustomTilingLine(line, number, left, top, width, height, hsplit, vsplit, rest))
                continue;
            left += desktopRect.left;
            top += desktopRect.top;
            shape(left, top, width, height);
            if (number == -1)
                number = i;
            if (transform)
                DesktopToWindowRect(left, top, width, height);
            monitors.SplitIntoGrid(skipWhole, left, top, width, height, hsplit, vsplit, number, vl::ToStdString(rest));
        }
    } else {
        const std::vector<vl::Rect> screens = host_.MonitorBounds();
        for (std::size_t i = 0; i < screens.size(); ++i) {
            int left = screens[i].left, top = screens[i].top;
            int width = screens[i].Width(), height = screens[i].Height();
            shape(left, top, width, height);
            if (transform)
                DesktopToWindowRect(left, top, width, height);
            if (monitors.OverlapsExisting(left, top, width, height))
                continue; // a mirrored or duplicated monitor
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
    int values[7] = {};
    QString remaining = line;
    QString head;
    for (int& value : values) {
        if (!ZK_SplitAtFirstDelimiter(remaining, head, ",", true))
            return false;
        value = static_cast<int>(ZK_StringToLong(vl::ToStdString(head)));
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
    previewScaleX = desktopWidth > 0 ? double(client.Width()) / desktopWidth : 1.0;
    previewScaleY = desktopHeight > 0 ? double(client.Height()) / desktopHeight : 1.0;
}

void ScreenLayout::DesktopToWindowRect(int& left, int& top, int& width, int& height) const
{
    const vl::Rect client = host_.ClientArea();
    width = static_cast<int>(std::trunc(width * previewScaleX));
    height = static_cast<int>(std::trunc(height * previewScaleY));
    left = static_cast<int>(std::trunc(client.left + (left - desktopRect.left) * previewScaleX));
    top = static_cast<int>(std::trunc(client.top + (top - desktopRect.top) * previewScaleY));
}

void ScreenLayout::ScreenToFormPoint(int& x, int& y) const
{
    const vl::Rect client = host_.ClientArea();
    x -= client.left;
    y -= client.top;
}

ZkVMonitor* ScreenLayout::PickRandomAvailableMonitor(const RegionRequest& request, bool showError)
{
    ZkVMonitor* region = monitors.PickAvailable(request);
    if (showError && region == nullptr)
        host_.ShowMessage("ATTN: INTERNAL ERROR - couldnt find available monitor in PickRandomAvailableMonitor");
    const long number = region == nullptr ? 0 : long(region - monitors.monitors.data()) + 1;
    host_.DebugLog("Picked Monitor: " + ZK_LongToString(number));
    return region;
}
