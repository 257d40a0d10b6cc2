// The virtual monitors: the regions of the desktop (or of the preview window) that a cell may
// occupy. Only the list and the geometry that the main window logs are here so far; the layout
// builder adds its splitting, merging and picking.
#pragma once

#include <vector>

struct ZkVMonitor
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int cellsX = 1; // grid cells spanned across
    int cellsY = 1; // grid cells spanned down
};

class ZkVMonitorManager
{
public:
    virtual ~ZkVMonitorManager() = default;
    std::vector<ZkVMonitor> monitors; // in the order the regions were added
};
