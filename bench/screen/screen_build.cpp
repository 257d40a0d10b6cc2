// A whole screen build with fake cells (no decoding) on three monitors of 1920 x 1080, at 3 x 3,
// 10 x 10 and 20 x 20: relayout (with the merge) and build times, the cells placed, and a second
// relayout, as at every M, which finds the region list's room from the first.
#include "tests/screen/fake_show_host.h"
#include "utility/zk_random.h"

#include <QApplication>

#include <chrono>
#include <cstdio>

namespace {

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ZK_SeedRandom(42);
    std::printf("%-6s %10s %12s %10s %8s %8s %9s\n", "grid", "regions", "relayout s", "build s", "quotes", "images",
                "again s");
    for (int grid : {3, 10, 20}) {
        ShowRig rig;
        rig.host.keepLog = false;
        rig.host.screens = {vl::Rect::FromSize(0, 0, 1920, 1080), vl::Rect::FromSize(1920, 0, 1920, 1080),
                            vl::Rect::FromSize(3840, 0, 1920, 1080)};
        rig.host.desktop = rig.host.client = vl::Rect::FromSize(0, 0, 5760, 1080);
        rig.host.layoutOptions.splitColumns = rig.host.layoutOptions.splitRows = grid;
        rig.host.AddBook({"A saying"});
        rig.host.AddDefaultImages(200);
        // Up to 99 pictures of at least 100 x 100 pixels: at 20 x 20 cells are 96 x 54.
        auto start = std::chrono::steady_clock::now();
        rig.Relayout();
        const double relayout = Since(start);
        start = std::chrono::steady_clock::now();
        rig.builder.BuildScreen();
        const double build = Since(start);
        int quotes = 0, images = 0;
        for (TSBaseFrame* cell : rig.cells.frames)
            (dynamic_cast<TImageFrame*>(cell) ? images : quotes) += 1;
        start = std::chrono::steady_clock::now();
        rig.Relayout();
        const double again = Since(start);
        std::printf("%2dx%-3d %10zu %12.3f %10.3f %8d %8d %9.3f\n", grid, grid, rig.layout.monitors.monitors.size(),
                    relayout, build, quotes, images, again);
    }
    return 0;
}
