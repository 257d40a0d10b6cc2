// Thin pictures stretched to a cell with the Bell filter, in each memory mode: the cell's peak
// memory and processor time (all threads) from placement to the painted cell, beside the bound
// (the picture's own pixels, decoded and converted, plus the cell's) and beside `vipsthumbnail -s
// WxH!` making the same stretched thumbnail from the same file (medians of 5). Targets: peak
// within the bound, and at most the peer's processor time.
#include "peer_timing.h"
#include "screen/image_frame.h"
#include "tests/support/resident_memory.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kViewWidth = 426;
constexpr int kViewHeight = 341;
constexpr int kRounds = 5;

// An RGB PNG with colours that change along both sides.
bool WriteGradientPng(const std::string& path, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            line[3 * x] = uchar((x * 255LL / std::max(1, width - 1) + y / 4096) & 0xFF);
            line[3 * x + 1] = uchar((y * 255LL / std::max(1, height - 1)) & 0xFF);
            line[3 * x + 2] = 90;
        }
    }
    return image.save(QString::fromStdString(path), "png");
}

double Seconds(const timeval& t)
{
    return double(t.tv_sec) + t.tv_usec / 1e6;
}

double ProcessorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Measured
{
    double processor = 0; // seconds
    long peakKib = 0;     // above the start
    bool shown = false;
};

// One cell from placement to its first paint, as the show reveals it.
Measured ShowThinCell(QWidget& window, const std::string& file, bool resampleToView)
{
    vl::test::ResetResidentPeak();
    const long before = vl::test::StatusKib("VmRSS:");
    const double started = ProcessorSeconds(RUSAGE_SELF);
    Measured measured;
    {
        TImageFrame cell;
        cell.PlaceAt(&window, 0, 0, kViewWidth + 2, kViewHeight + 2);
        cell.SetFileName(file);
        cell.resampleToView = resampleToView;
        cell.SetZoomFilterOption(3);
        cell.cropEnabled = false;
        int hint = -1;
        cell.LoadContent(hint);
        cell.show();
        TImageFrame::WaitForPictures({&cell}, {});
        const QImage painted = cell.grab().toImage();
        measured.shown = !cell.HeldPixels().isNull() && painted.size() == QSize(kViewWidth + 2, kViewHeight + 2);
    }
    measured.processor = ProcessorSeconds(RUSAGE_SELF) - started;
    measured.peakKib = vl::test::StatusKib("VmHWM:") - before;
    return measured;
}

// The peer's processor time for one stretched thumbnail, or a negative time when it failed.
double PeerSeconds(const std::string& file, const std::string& out)
{
    const double started = ProcessorSeconds(RUSAGE_CHILDREN);
    const std::string size = std::to_string(kViewWidth) + "x" + std::to_string(kViewHeight) + "!";
    if (!vl::bench::RunQuietly({"vipsthumbnail", file, "-s", size, "-o", out}))
        return -1;
    return ProcessorSeconds(RUSAGE_CHILDREN) - started;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::filesystem::path folder =
        (argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path()) / "vl_bench_thin";
    std::filesystem::create_directories(folder);
    const QSize shapes[] = {{1, 1000000}, {100, 100000}, {1000000, 1}, {100000, 100}};
    QWidget window;
    window.resize(kViewWidth + 2, kViewHeight + 2);
    window.show();
    int failed = 0;
    for (QSize shape : shapes) {
        const std::string file =
            (folder / ("thin_" + std::to_string(shape.width()) + "x" + std::to_string(shape.height()) + ".png"))
                .string();
        if (!std::filesystem::exists(file) && !WriteGradientPng(file, shape.width(), shape.height())) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
        std::vector<double> peer;
        for (int round = 0; round < kRounds; ++round)
            peer.push_back(PeerSeconds(file, (folder / "thumbnail.png").string()));
        // The picture decoded (3 bytes a pixel) and converted (4), and the cell's own pixels.
        const long boundKib =
            (7L * shape.width() * shape.height() + 4L * (kViewWidth + 2) * (kViewHeight + 2)) / 1024 + 8 * 1024;
        for (bool resampleToView : {true, false}) {
            std::vector<double> processor;
            long peak = 0;
            bool shown = true;
            for (int round = 0; round < kRounds; ++round) {
                const Measured measured = ShowThinCell(window, file, resampleToView);
                processor.push_back(measured.processor);
                peak = std::max(peak, measured.peakKib);
                shown = shown && measured.shown;
            }
            const bool within = peak <= boundKib;
            const double ours = Median(processor);
            const double theirs = Median(peer);
            std::printf("%d x %d PNG (%ld KiB) stretched to %d x %d, Bell, %s: peak %ld KiB above the start "
                        "(bound %ld KiB): %s; processor %.3f s, vipsthumbnail %.3f s, ratio %.2f (target at most "
                        "1): %s%s\n",
                        shape.width(), shape.height(), long(std::filesystem::file_size(file) / 1024), kViewWidth,
                        kViewHeight, resampleToView ? "resampled to the view" : "stretched when painted", peak,
                        boundKib, within ? "within" : "ABOVE", ours, theirs, ours / theirs,
                        ours <= theirs ? "met" : "NOT MET", shown ? "" : " (NOT SHOWN)");
            std::fflush(stdout);
            failed |= !within || ours > theirs || !shown;
        }
    }
    return failed;
}
