// A screen of 9 picture cells of 640 x 360 from 24-megapixel JPEGs, from placement to all
// revealed, against `vipsthumbnail` and ImageMagick's `convert FILE -resize 640x360 out.bmp` on the
// same nine files one after another. Targets: at most 0.5 x vipsthumbnail, 0.1 x convert. Also
// prints the peak memory while two screens stand (the current and the previous one) beside the
// pixels they show.
#include "peer_timing.h"
#include "screen/image_frame.h"

#include <QApplication>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCells = 9;
constexpr int kCellWidth = 640;
constexpr int kCellHeight = 360;

// Photo-like content: smooth colour fields, edges and fine noise, so the files compress as photos do.
void MakePicture(const std::string& path, int seed)
{
    QImage image(6000, 4000, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(24));
            const int band = ((x / 300 + y / 200 + seed) % 3) * 40;
            line[x] = qRgb((x * 255 / 6000 + noise + band) & 255, (y * 255 / 4000 + noise) & 255,
                           ((x + y) / 40 + noise + seed * 20) & 255);
        }
    }
    QImageWriter writer(QString::fromStdString(path), "jpeg");
    writer.setQuality(90);
    writer.write(image);
}

long StatusKilobytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    return 0;
}

// Resets the peak of the resident set to what is resident now.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Screen
{
    std::vector<std::unique_ptr<TImageFrame>> cells;
};

std::unique_ptr<Screen> ShowScreen(QWidget& window, const std::vector<std::string>& files)
{
    auto screen = std::make_unique<Screen>();
    for (int i = 0; i < kCells; ++i) {
        auto cell = std::make_unique<TImageFrame>();
        cell->PlaceAt(&window, (i % 3) * kCellWidth, (i / 3) * kCellHeight, kCellWidth + 2, kCellHeight + 2);
        cell->SetFileName(files[i]);
        cell->resampleToView = true; // the default memory mode
        cell->SetZoomFilterOption(1);
        cell->cropEnabled = true;
        cell->shrinkLimitPercent = 0; // the whole picture shrinks to the cell, as a thumbnail does
        cell->cropGoal = 0;
        screen->cells.push_back(std::move(cell));
    }
    int hint = -1;
    for (auto& cell : screen->cells) {
        cell->LoadContent(hint);
        cell->show();
        QApplication::processEvents();
    }
    return screen;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string folder =
        (argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path()) / "vl_bench_pictures";
    std::filesystem::create_directories(folder);
    std::vector<std::string> files;
    for (int i = 0; i < kCells; ++i) {
        files.push_back(folder + "/photo" + std::to_string(i) + ".jpg");
        if (!std::filesystem::exists(files.back())) {
            std::printf("making %s\n", files.back().c_str());
            MakePicture(files.back(), i);
        }
    }
    QWidget window;
    window.resize(3 * kCellWidth + 2, 3 * kCellHeight + 2);
    window.show();

    const std::string out = folder + "/out";
    auto runPeer = [&](const std::vector<std::string>& command) {
        return vl::bench::Timed([&, command] {
            for (const std::string& file : files) {
                std::vector<std::string> words;
                for (const std::string& part : command)
                    words.push_back(part == "FILE" ? file : part);
                if (!vl::bench::RunQuietly(words))
                    std::fprintf(stderr, "peer failed: %s\n", words[0].c_str());
            }
        });
    };
    auto ours = vl::bench::Timed([&] { ShowScreen(window, files); });
    const vl::bench::BestTimes vips =
        vl::bench::CompareBest(5, ours, runPeer({"vipsthumbnail", "FILE", "-s", "640x360", "-o", out + ".jpg"}));
    const vl::bench::BestTimes magick =
        vl::bench::CompareBest(3, ours, runPeer({"/usr/bin/convert", "FILE", "-resize", "640x360", out + ".bmp"}));

    // Two screens standing: the previous one waits while the next is revealed.
    ResetPeak();
    const long before = StatusKilobytes("VmRSS:");
    auto previous = ShowScreen(window, files);
    auto current = ShowScreen(window, files);
    const long peak = StatusKilobytes("VmHWM:") - before;
    const long shown = 2L * kCells * kCellWidth * kCellHeight * 4 / 1024;
    std::printf("peak memory while two screens of 9 pictures stand: %ld KiB above the start; shown pixels %ld KiB "
                "(24-megapixel pictures would be %ld KiB each)\n",
                peak, shown, 6000L * 4000 * 4 / 1024);

    int failed = vl::bench::Report("9 picture cells", "vipsthumbnail x 9", vips.ours, vips.peer, 0.5);
    failed |= vl::bench::Report("9 picture cells", "convert -resize x 9", magick.ours, magick.peer, 0.1);
    return failed;
}
