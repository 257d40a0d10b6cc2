// The virtual monitors: the regions of the desktop (or of the preview window) that a cell may
// occupy. A relayout fills the list with whole monitors or tiling lines, their grid cells and every
// union of adjacent regions; placing a cell marks its region and every region overlapping it used.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// The largest width or height of a region: a cell is a window of the region's size, and no window
// can be larger (Qt's QWIDGETSIZE_MAX).
constexpr int kMaxRegionSize = (1 << 24) - 1;

// Whether a rectangle's corner, size and right and bottom edges are all within int, so that no sum
// of its fields overflows. Inline: the merge asks it for every pair it visits.
inline bool RectFitsInt(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height)
{
    constexpr std::int64_t lowest = std::numeric_limits<int>::min();
    constexpr std::int64_t highest = std::numeric_limits<int>::max();
    auto fits = [](std::int64_t v) { return v >= lowest && v <= highest; };
    // Each value is within int here, so the sums cannot overflow 64 bits.
    return fits(left) && fits(top) && fits(width) && fits(height) && fits(left + width) && fits(top + height);
}

// Whether a rectangle can be a region: it fits int, and it is at least a pixel and at most
// kMaxRegionSize each way.
inline bool IsRegionRect(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height)
{
    return width >= 1 && height >= 1 && width <= kMaxRegionSize && height <= kMaxRegionSize &&
           RectFitsInt(left, top, width, height);
}

class ZkVMonitor
{
public:
    ZkVMonitor() = default;
    virtual ~ZkVMonitor() = default;

    void SetGeometry(int left, int top, int width, int height, int cellsX, int cellsY, bool spansUnequal, int monitorId,
                     bool wholeMonitor);
    // Copies the geometry out; the result is wholeMonitor.
    bool GetGeometry(int& left, int& top, int& width, int& height, int& cellsX, int& cellsY, int& monitorId,
                     bool& wholeMonitor) const;
    void ClearUsage();
    // True for this region itself and where the interiors intersect; touching edges do not overlap.
    bool Overlaps(const ZkVMonitor* other) const;
    bool OverlapsRect(int otherLeft, int otherTop, int otherWidth, int otherHeight) const;
    // Edges excluded.
    bool ContainsPoint(int x, int y) const;
    void SetName(const std::string& text) { name = text; }
    bool IsUsed() const { return usage[0] != 0 || usage[1] != 0; }

    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int cellsX = 1;    // grid cells spanned across
    int cellsY = 1;    // grid cells spanned down
    int monitorId = 0; // physical monitor or tiling line; -1 when merged across different ids
    bool spansUnequal = false;
    bool wholeMonitor = false;
    std::string name;   // the tiling line's trailing text
    int usage[10] = {}; // 1: a cell stands here or on an overlapping region; 0: the same for the debug cell
};

// What a cell of one kind asks of its region (pixels, and width as a percentage of height).
struct RegionRequest
{
    bool singleCellsOnly = false;
    bool noEvenSpans = false;
    bool allowUnequal = false;
    bool allowSpan = false;
    bool requireWhole = false;
    int minWidth = 0;
    int maxWidth = 0;
    int minHeight = 0;
    int maxHeight = 0;
    int minRatio = 0;
    int maxRatio = 0;
    bool allowClosest = false;
};

class ZkVMonitorManager
{
public:
    ZkVMonitorManager() = default;
    virtual ~ZkVMonitorManager() = default;

    void AddMonitor(int left, int top, int width, int height, int cellsX, int cellsY, bool spansUnequal, int monitorId,
                    bool wholeMonitor, const std::string& name);
    // The whole rectangle (unless skipWhole), then its columns x rows grid cells column by column.
    // A count of 0 counts as 1, a count below 0 gives no grid cells. A rectangle or grid cell
    // smaller than a pixel, or one that does not fit an int, is not added.
    void SplitIntoGrid(bool skipWhole, int left, int top, int width, int height, int columns, int rows, int monitorId,
                       const std::string& name);
    // Appends every union of two adjacent regions, pass after pass, until a pass adds nothing.
    void MergeAdjacent();
    // The first region with exactly this rectangle, else null.
    ZkVMonitor* FindByRect(int left, int top, int width, int height);
    bool OverlapsExisting(int left, int top, int width, int height) const;
    // Margins on the left and right (marginX) and on the top and bottom (marginY); in 64 bits, so
    // that a rectangle near the ends of int cannot overflow (the caller checks what it gets).
    static void ApplyMargins(std::int64_t& left, std::int64_t& top, std::int64_t& width, std::int64_t& height,
                             int marginX, int marginY);
    // Sets the flag on region and, with propagate, on every region overlapping it (every region of
    // the list when region is null).
    void SetUsageFlag(int flag, int value, ZkVMonitor* region, bool propagate);
    // A random free region that fits, else (allowClosest) the free region with the smallest penalty
    // when no fitting region is merely occupied, else null.
    ZkVMonitor* PickAvailable(const RegionRequest& request);
    // The penalty of one region for a request: 0 means it fits.
    static int Penalty(const ZkVMonitor& region, const RegionRequest& request);

    std::vector<ZkVMonitor> monitors; // in the order the regions were added
};
