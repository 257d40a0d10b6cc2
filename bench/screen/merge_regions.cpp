// Regions and time of the merge for 1, 2 and 3 monitors of 1920 x 1080 side by side, each split
// into a grid; the literal rule runs beside it on the layouts where it finishes in seconds.
#include "screen/zk_vmonitor.h"
#include "tests/screen/literal_merge.h"

#include <chrono>
#include <cstdio>

namespace {

ZkVMonitorManager Layout(int monitors, int grid)
{
    ZkVMonitorManager list;
    // Monitor m starts at x = m * 1920, so neighbouring monitors share an edge (monitor 2 starts
    // at 3840).
    for (int m = 0; m < monitors; ++m)
        list.SplitIntoGrid(false, m * 1920, 0, 1920, 1080, grid, grid, m, "");
    return list;
}

template <class Merge>
double Seconds(ZkVMonitorManager& list, Merge merge)
{
    // The steady clock cannot jump, and only the one merge call falls inside the timing.
    const auto start = std::chrono::steady_clock::now();
    merge(list);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    std::printf("%-9s %-6s %10s %12s %14s %14s\n", "monitors", "grid", "regions", "indexed s", "us per region",
                "literal s");
    for (int grid : {3, 10, 20}) {
        for (int monitors = 1; monitors <= 3; ++monitors) {
            ZkVMonitorManager list = Layout(monitors, grid);
            const double indexed = Seconds(list, [](ZkVMonitorManager& l) { l.MergeAdjacent(); });
            // Counted after the merge, so this is the merged region count.
            const std::size_t regions = list.monitors.size();
            // Shown as "-" when the literal rule is skipped.
            char literal[32] = "-";
            if (regions < 4000) {
                // A fresh layout, since list is already merged and would give the literal rule
                // nothing to do.
                ZkVMonitorManager plain = Layout(monitors, grid);
                const double seconds = Seconds(plain, [](ZkVMonitorManager& l) { LiteralMergeAdjacent(l); });
                std::snprintf(literal, sizeof literal, "%.4f", seconds);
                // Only the counts are compared, not the regions themselves.
                if (plain.monitors.size() != regions)
                    std::printf("MISMATCH: literal gives %zu regions\n", plain.monitors.size());
            }
            // Microseconds per merged region: 0.002 s over 400 regions prints 5.000.
            std::printf("%-9d %2dx%-3d %10zu %12.4f %14.3f %14s\n", monitors, grid, grid, regions, indexed,
                        indexed * 1e6 / double(regions), literal);
        }
    }
    return 0;
}
