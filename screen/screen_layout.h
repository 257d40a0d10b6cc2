// The region list of a layout: built from the monitors or from the custom tiling lines, split into
// grids and merged, and in the windowed and preview modes scaled into the main window's client
// area. Also the coordinate transforms and the region pick with its diagnostics.
#pragma once

#include "platform/rect.h"
#include "screen/zk_vmonitor.h"

#include <QString>

#include <cstdint>

class CellLists;
class ShowHost;

class ScreenLayout
{
public:
    explicit ScreenLayout(ShowHost& host) : host_(host) {}

    // The grid options' own maximum, which also bounds a tiling line's HSplit and VSplit.
    static constexpr int kMaxSplit = 20;

    // Deletes the current cells and builds the region list afresh; the advance timer is off
    // meanwhile and armed again at the end. A tiling line's split is limited to kMaxSplit; a line
    // or monitor whose rectangle leaves the range of int coordinates is left out; the debug log
    // says why.
    void BuildVirtualMonitors(CellLists& cells);
    // "VirtMonitor#, Left, Top, Width, Height, HSplit, VSplit [,OPTIONALFLAGS]"; false for a line of
    // fewer than seven fields or with a number that does not fit an int. rest is the trimmed text
    // after the seventh field.
    static bool ParseCustomTilingLine(const QString& line, int& number, int& left, int& top, int& width, int& height,
                                      int& hsplit, int& vsplit, QString& rest);

    // desktopRect := the desktop; the scales := client area / desktop.
    void ComputePreviewScale();
    // A desktop rectangle scaled into the client area, in screen coordinates; false (nothing
    // changed) when the result does not fit an int.
    bool DesktopToWindowRect(int& left, int& top, int& width, int& height) const;
    // Screen coordinates to coordinates inside the client area.
    void ScreenToFormPoint(int& x, int& y) const;
    // PickAvailable over the list; logs "Picked Monitor: " with the region's number from 1 (0 for
    // none) and, with showError, reports a failed pick.
    ZkVMonitor* PickRandomAvailableMonitor(const RegionRequest& request, bool showError);

    ZkVMonitorManager monitors;
    vl::Rect desktopRect;
    double previewScaleX = 1.0;
    double previewScaleY = 1.0;

private:
    struct WideRect
    {
        std::int64_t left = 0;
        std::int64_t top = 0;
        std::int64_t width = 0;
        std::int64_t height = 0;
    };
    WideRect ToWindow(const WideRect& rect) const;
    // Fits int, also as window coordinates (less the client area's corner), and a window.
    bool InWindowRange(const WideRect& rect) const;
    // The rectangle into ints; false (nothing changed) when it does not fit them.
    static bool StoreInts(const WideRect& rect, int& left, int& top, int& width, int& height);

    ShowHost& host_;
};
