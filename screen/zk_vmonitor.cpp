/*
 * Keeps a flat list of rectangular regions, each with its grid span, a monitor id and ten usage
 * flags, and chooses one of them for a request. SplitIntoGrid and AddMonitor append regions, and
 * MergeAdjacent hands the whole list to the region merge. SetUsageFlag marks a region and the
 * regions that overlap it. PickAvailable scores every region with Penalty and reads IsUsed, so
 * flags must be set before a pick for overlapping cells to stay apart. Overlap and point tests
 * work in 64 bits, so edge sums near the ends of int do not wrap.
 */
#include "screen/zk_vmonitor.h"

#include "screen/region_merge.h"
#include "utility/zk_random.h"

#include <cstdint>

void ZkVMonitor::SetGeometry(int newLeft, int newTop, int newWidth, int newHeight, int newCellsX, int newCellsY,
                             bool newSpansUnequal, int newMonitorId, bool newWholeMonitor)
{
    left = newLeft;
    top = newTop;
    width = newWidth;
    height = newHeight;
    cellsX = newCellsX;
    cellsY = newCellsY;
    spansUnequal = newSpansUnequal;
    monitorId = newMonitorId;
    wholeMonitor = newWholeMonitor;
}

bool ZkVMonitor::GetGeometry(int& outLeft, int& outTop, int& outWidth, int& outHeight, int& outCellsX, int& outCellsY,
                             int& outMonitorId, bool& outWholeMonitor) const
{
    outLeft = left;
    outTop = top;
    outWidth = width;
    outHeight = height;
    outCellsX = cellsX;
    outCellsY = cellsY;
    outMonitorId = monitorId;
    outWholeMonitor = wholeMonitor;
    return wholeMonitor;
}

void ZkVMonitor::ClearUsage()
{
    // Clears all ten flags, not only the two that IsUsed reads.
    for (int& flag : usage)
        flag = 0;
}

bool ZkVMonitor::Overlaps(const ZkVMonitor* other) const
{
    if (other == nullptr)
        return false;
    // A region always overlaps itself, even one of zero size, which OverlapsRect alone would
    // reject because l < l + 0 is false.
    if (other == this)
        return true;
    return OverlapsRect(other->left, other->top, other->width, other->height);
}

bool ZkVMonitor::OverlapsRect(int otherLeft, int otherTop, int otherWidth, int otherHeight) const
{
    // In 64 bits: the sums of any two ints fit.
    const std::int64_t l = left, t = top, ol = otherLeft, ot = otherTop;
    // Intervals are half-open: a region at left 0 with width 100 and another at left 100 give 100
    // < 100, which is false, so they do not overlap.
    return l < ol + otherWidth && ol < l + width && t < ot + otherHeight && ot < t + height;
}

bool ZkVMonitor::ContainsPoint(int x, int y) const
{
    // Strict on the left and top as well: with left 10 and width 5, x 10 and x 15 are outside and
    // 11 to 14 are inside, unlike the half-open overlap test.
    return left < x && std::int64_t(x) < std::int64_t(left) + width && top < y &&
           std::int64_t(y) < std::int64_t(top) + height;
}

void ZkVMonitorManager::AddMonitor(int left, int top, int width, int height, int cellsX, int cellsY, bool spansUnequal,
                                   int monitorId, bool wholeMonitor, const std::string& name)
{
    // Adding can move the vector's storage, so region pointers taken before an add are not to be
    // kept across it.
    ZkVMonitor& region = monitors.emplace_back();
    region.SetGeometry(left, top, width, height, cellsX, cellsY, spansUnequal, monitorId, wholeMonitor);
    region.SetName(name);
}

void ZkVMonitorManager::SplitIntoGrid(bool skipWhole, int left, int top, int width, int height, int columns, int rows,
                                      int monitorId, const std::string& name)
{
    // Nothing can be shown on less than a pixel or on more than a window can be, and a rectangle
    // whose edges leave int cannot be measured or merged.
    if (!IsRegionRect(left, top, width, height))
        return;
    // The whole rectangle goes first, with a 1x1 span and wholeMonitor set, ahead of its grid
    // cells.
    if (!skipWhole)
        AddMonitor(left, top, width, height, 1, 1, false, monitorId, true, name);
    // A split of 0 counts as 1 (one grid cell) rather than dividing by zero.
    if (columns == 0)
        columns = 1;
    if (rows == 0)
        rows = 1;
    // Negative counts end here, after the whole rectangle has already been added.
    if (columns < 1 || rows < 1)
        return;
    // The cell size is the integer quotient; its multiples are whole numbers, so the float steps
    // of the layout come out exactly as integer products. Every edge lies within the rectangle.
    const std::int64_t cellWidth = width / columns;
    const std::int64_t cellHeight = height / rows;
    if (cellWidth < 1 || cellHeight < 1)
        return; // more cells than pixels: cells of no size would only take pictures nobody sees
    for (int c = 0; c < columns; ++c) {
        // c * cellWidth is at most width, and left + width fits int by the check above, so the
        // casts below keep the value.
        const std::int64_t x0 = c * cellWidth + left;
        for (int r = 0; r < rows; ++r) {
            const std::int64_t y0 = r * cellHeight + top;
            AddMonitor(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(cellWidth),
                       static_cast<int>(cellHeight), 1, 1, false, monitorId, false, name);
        }
    }
}

void ZkVMonitorManager::MergeAdjacent()
{
    vl::screen::MergeAdjacentRegions(monitors);
}

ZkVMonitor* ZkVMonitorManager::FindByRect(int left, int top, int width, int height)
{
    // Only the rectangle is compared; spans, id and name are not, so a merged region with a grid
    // cell's rectangle can be returned in its place if it was added first.
    for (ZkVMonitor& region : monitors)
        if (region.left == left && region.top == top && region.width == width && region.height == height)
            return &region;
    return nullptr;
}

bool ZkVMonitorManager::OverlapsExisting(int left, int top, int width, int height) const
{
    // Uses the strict overlap, so a rectangle that only touches an existing region gives false.
    for (const ZkVMonitor& region : monitors)
        if (region.OverlapsRect(left, top, width, height))
            return true;
    return false;
}

void ZkVMonitorManager::ApplyMargins(std::int64_t& left, std::int64_t& top, std::int64_t& width, std::int64_t& height,
                                     int marginX, int marginY)
{
    // With left 0, width 100 and marginX 10, the result is left 10 and width 80; a large margin
    // can make the size zero or negative.
    left += marginX;
    top += marginY;
    width -= 2 * std::int64_t(marginX);
    height -= 2 * std::int64_t(marginY);
}

void ZkVMonitorManager::SetUsageFlag(int flag, int value, ZkVMonitor* region, bool propagate)
{
    // Flags outside 0 to 9 are ignored, matching the ten entries of usage.
    if (flag < 0 || flag >= 10)
        return;
    if (region != nullptr)
        region->usage[flag] = value;
    if (!propagate)
        return;
    // With a null region and propagate, every region gets the value; the region itself is skipped
    // here because it was set above.
    for (ZkVMonitor& other : monitors)
        if (region == nullptr || (&other != region && region->Overlaps(&other)))
            other.usage[flag] = value;
}

int ZkVMonitorManager::Penalty(const ZkVMonitor& region, const RegionRequest& request)
{
    int penalty = 0;
    if (request.singleCellsOnly && !(region.cellsX == 1 && region.cellsY == 1))
        penalty += 1;
    if (request.noEvenSpans && region.monitorId == -1 && (region.cellsX % 2 == 0 || region.cellsY % 2 == 0))
        penalty += 1;
    if (!request.allowUnequal && region.spansUnequal)
        penalty += 1;
    // A region merged across monitors costs 2, so for the closest pick it loses to a region that
    // only misses a size limit.
    if (!request.allowSpan && region.monitorId == -1)
        penalty += 2;
    if (request.requireWhole && !region.wholeMonitor)
        penalty += 1;
    // With the default limits of 0, any region wider or taller than 0 gets a point, so a request
    // has to fill in the maxima.
    if (region.width < request.minWidth)
        penalty += 1;
    if (region.width > request.maxWidth)
        penalty += 1;
    if (region.height < request.minHeight)
        penalty += 1;
    if (region.height > request.maxHeight)
        penalty += 1;
    // Width as a percentage of height in integer steps: 1920x1080 gives 177. A zero height gives
    // 0.
    const long long ratio = region.height == 0 ? 0 : 100LL * region.width / region.height;
    if (ratio < request.minRatio)
        penalty += 1;
    if (ratio > request.maxRatio)
        penalty += 1;
    return penalty;
}

ZkVMonitor* ZkVMonitorManager::PickAvailable(const RegionRequest& request)
{
    std::vector<ZkVMonitor*> candidates;
    bool fittingOccupied = false;
    ZkVMonitor* closest = nullptr;
    // No penalty can exceed 12, so any non-fitting free region replaces this start value.
    int bestPenalty = 99999;
    for (ZkVMonitor& region : monitors) {
        const int penalty = Penalty(region, request);
        const bool used = region.IsUsed();
        // A fitting but occupied region blocks the closest fallback, even when no fitting region
        // is free.
        if (penalty == 0) {
            if (used)
                fittingOccupied = true;
            else
                candidates.push_back(&region);
        } else if (!used && penalty < bestPenalty) {
            closest = &region;
            bestPenalty = penalty;
        }
    }
    if (!candidates.empty())
        return candidates[static_cast<std::size_t>(ZK_RandomInt(0, static_cast<int>(candidates.size()) - 1))];
    // closest is null when every non-fitting region is used.
    if (request.allowClosest && !fittingOccupied)
        return closest;
    return nullptr;
}
