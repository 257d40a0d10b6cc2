// The merge of adjacent regions exactly as the rule reads: every ordered pair of the regions that
// existed when the pass began, in list order, each union looked up in the whole list. Quadratic
// per pass; the reference that the indexed merge is held to on small layouts.
#pragma once

#include "screen/zk_vmonitor.h"

#include <cstdint>

inline void LiteralMergeAdjacent(ZkVMonitorManager& list)
{
    std::vector<ZkVMonitor>& m = list.monitors;
    for (bool added = true; added;) {
        added = false;
        const std::size_t n = m.size();
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                if (j == i)
                    continue;
                // Read by index on every pair: appending may move the regions.
                const int id = m[i].monitorId == m[j].monitorId ? m[i].monitorId : -1;
                bool unequal = id == -1 && (m[i].spansUnequal || m[j].spansUnequal);
                // Sums in 64 bits; a union larger than a window can be is no region.
                const std::int64_t right = std::int64_t(m[i].left) + m[i].width;
                const std::int64_t bottom = std::int64_t(m[i].top) + m[i].height;
                int left = m[i].left, top = m[i].top;
                std::int64_t width = 0, height = 0;
                int cellsX = m[i].cellsX, cellsY = m[i].cellsY;
                if (right == m[j].left && m[i].top == m[j].top && m[i].height == m[j].height) {
                    if (id == -1 && m[i].width != m[j].width)
                        unequal = true;
                    width = std::int64_t(m[i].width) + m[j].width;
                    height = m[i].height;
                    cellsX = m[i].cellsX + m[j].cellsX;
                } else if (bottom == m[j].top && m[i].left == m[j].left && m[i].width == m[j].width) {
                    if (id == -1 && m[i].height != m[j].height)
                        unequal = true;
                    width = m[i].width;
                    height = std::int64_t(m[i].height) + m[j].height;
                    cellsY = m[i].cellsY + m[j].cellsY;
                } else {
                    continue;
                }
                if (!IsRegionRect(left, top, width, height))
                    continue;
                if (ZkVMonitor* found = list.FindByRect(left, top, int(width), int(height))) {
                    if (!unequal && found->spansUnequal)
                        found->spansUnequal = false;
                    continue;
                }
                list.AddMonitor(left, top, int(width), int(height), cellsX, cellsY, unequal, id, false, "");
                added = true;
            }
        }
    }
}
