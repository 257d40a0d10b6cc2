// The region list of a layout: built from the monitors or from the custom tiling lines, split into
// grids and merged, and in the windowed and preview modes scaled into the main window's client
// area. Also the coordinate transforms and the region pick with its diagnostics.
#pragma once

#include "platform/rect.h"
#include "screen/zk_vmonitor.h"

#include <QString>

class CellLists;
class ShowHost;

class ScreenLayout
{
public:
    explicit ScreenLayout(ShowHost& host) : host_(host) {}

    // Deletes the current cells and builds the region list afresh; the advance timer is off
    // meanwhile and armed again at the end.
    void BuildVirtualMonitors(CellLists& cells);
    // "VirtMonitor#, Left, Top, Width, Height, HSplit, VSplit [,OPTIONALFLAGS]"; false for a line of
    // fewer than seven fields. rest is the trimmed text after the seventh field.
    static bool ParseCustomTilingLine(const QString& line, int& number, int& left, int& top, int& width, int& height,
                                      int& hsplit, int& vsplit, QString& rest);

    // desktopRect := the desktop; the scales := client area / desktop.
    void ComputePreviewScale();
    // A desktop rectangle scaled into the client area, in screen coordinates.
    void DesktopToWindowRect(int& left, int& top, int& width, int& height) const;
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
    ShowHost& host_;
};
