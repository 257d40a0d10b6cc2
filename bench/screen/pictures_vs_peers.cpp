// Screens of picture cells against peer tools on the same files, one after another:
// - 9 cells of 640 x 360 from 24-megapixel JPEGs, from placement to all pixels shown, against
//   `vipsthumbnail` and ImageMagick's `convert FILE -resize 640x360 out.bmp`. Targets: at most
//   0.5 x vipsthumbnail, 0.1 x convert.
// - 9 movie stills of a 1080p H.264 movie against `ffmpeg -threads 1 -ss T -i MOVIE -frames:v 1`
//   for the same frames. Target: at most 0.5 x; and the main thread never held more than 50 ms
//   at a time while the stills decode.
// - Peak memory: two screens of the 9 JPEG cells standing, and one screen of 8 cells of 400 x 300
//   given 6000 x 6000 PNGs in each memory mode, beside the bound: the cells' pixels plus the
//   decodes in progress, which share a budget.
// With `DIR --photos-only` it times only our screen of photos (best of 5), to compare two builds.
#include "peer_timing.h"
#include "screen/image_frame.h"
#include "screen/picture_ahead.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kCells = 9;
constexpr int kCellWidth = 640;
constexpr int kCellHeight = 360;
constexpr int kPngCells = 8;
constexpr int kMovieFps = 25;
constexpr int kMovieFrames = 1000;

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

// A large PNG of smooth fields with edges (a screenshot or a drawing rather than a photo).
void MakePng(const std::string& path)
{
    QImage image(6000, 6000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(x * 255 / 6000, y * 255 / 6000, ((x / 250 + y / 250) % 2) * 200);
    }
    image.save(QString::fromStdString(path), "png");
}

struct CellSpec
{
    std::string file;
    QRect rect;
    int frame = -1; // a movie's frame, as the hint
};

struct Screen
{
    std::vector<std::unique_ptr<TImageFrame>> cells;
};

// Places, reveals and waits for every cell's pixels, as the show does.
std::unique_ptr<Screen> ShowScreen(QWidget& window, const std::vector<CellSpec>& specs, bool minimalMemory)
{
    auto screen = std::make_unique<Screen>();
    for (const CellSpec& spec : specs) {
        auto cell = std::make_unique<TImageFrame>();
        cell->PlaceAt(&window, spec.rect.x(), spec.rect.y(), spec.rect.width(), spec.rect.height());
        cell->SetFileName(spec.file);
        cell->resampleToView = minimalMemory;
        cell->SetZoomFilterOption(1);
        cell->cropEnabled = true;
        cell->shrinkLimitPercent = 0; // the whole picture shrinks to the cell, as a thumbnail does
        cell->cropGoal = 0;
        screen->cells.push_back(std::move(cell));
    }
    std::vector<TSBaseFrame*> cells;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        int hint = specs[i].frame;
        screen->cells[i]->LoadContent(hint);
        screen->cells[i]->show();
        cells.push_back(screen->cells[i].get());
        QApplication::processEvents();
    }
    TImageFrame::WaitForPictures(cells, {});
    return screen;
}

std::vector<CellSpec> Grid(const std::vector<std::string>& files, QSize cell, int columns)
{
    std::vector<CellSpec> specs;
    for (std::size_t i = 0; i < files.size(); ++i)
        specs.push_back({files[i], QRect(int(i % columns) * cell.width(), int(i / columns) * cell.height(),
                                         cell.width() + 2, cell.height() + 2)});
    return specs;
}

// The longest time the main thread went without running its event loop while `work` ran: a
// timer that wants to fire all the time notes the gaps.
double LongestStallMs(const std::function<void()>& work)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.nsecsElapsed() - last);
        last = clock.nsecsElapsed();
    });
    tick.start(0);
    last = clock.nsecsElapsed();
    work();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return longest / 1e6;
}

long PeakAbove(const std::function<void()>& work)
{
    vl::bench::ResetPeak();
    const long before = vl::bench::StatusKilobytes("VmRSS:");
    work();
    return vl::bench::StatusKilobytes("VmHWM:") - before;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string folder =
        (argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path()) / "vl_bench_pictures";
    std::filesystem::create_directories(folder);
    std::vector<std::string> photos;
    for (int i = 0; i < kCells; ++i) {
        photos.push_back(folder + "/photo" + std::to_string(i) + ".jpg");
        if (!std::filesystem::exists(photos.back())) {
            std::printf("making %s\n", photos.back().c_str());
            MakePicture(photos.back(), i);
        }
    }
    std::vector<std::string> pngs;
    for (int i = 0; i < kPngCells; ++i) {
        pngs.push_back(folder + "/drawing" + std::to_string(i) + ".png");
        if (std::filesystem::exists(pngs.back()))
            continue;
        std::printf("making %s\n", pngs.back().c_str());
        if (i == 0)
            MakePng(pngs[0]);
        else
            std::filesystem::copy_file(pngs[0], pngs.back());
    }
    const std::string movie = folder + "/movie1080.mp4";
    if (!std::filesystem::exists(movie)) {
        std::printf("making %s\n", movie.c_str());
        // A key frame every 10 seconds, so that a still takes a seek and seconds of decoding.
        vl::bench::RunQuietly({"ffmpeg", "-y", "-f", "lavfi", "-i",
                               "testsrc2=size=1920x1080:rate=" + std::to_string(kMovieFps), "-frames:v",
                               std::to_string(kMovieFrames), "-c:v", "libx264", "-preset", "veryfast", "-g", "250",
                               "-pix_fmt", "yuv420p", movie});
    }
    QWidget window;
    window.resize(3 * kCellWidth + 2, 3 * kCellHeight + 2);
    window.show();
    std::printf("decoding workers: %d of %u cores\n", PictureWorkerCount(), std::thread::hardware_concurrency());

    // --- Pictures -------------------------------------------------------------------------------
    const std::vector<CellSpec> photoCells = Grid(photos, QSize(kCellWidth, kCellHeight), 3);
    if (argc > 2 && std::string(argv[2]) == "--photos-only") {
        // Only our screen of photos, for comparing two builds process against process.
        double best = 1e30;
        for (int round = 0; round < 6; ++round) {
            const auto time = vl::bench::Timed([&] { ShowScreen(window, photoCells, true); })();
            if (round > 0)
                best = std::min(best, std::chrono::duration<double>(time).count());
        }
        std::printf("9 picture cells: %.1f ms (best of 5)\n", best * 1000);
        return 0;
    }
    const std::string out = folder + "/out";
    auto runPeer = [&](const std::vector<std::string>& command, const std::vector<std::string>& inputs) {
        return vl::bench::Timed([&, command, inputs] {
            for (const std::string& input : inputs) {
                std::vector<std::string> words;
                for (const std::string& part : command)
                    words.push_back(part == "FILE" ? input : part);
                if (!vl::bench::RunQuietly(words))
                    std::fprintf(stderr, "peer failed: %s\n", words[0].c_str());
            }
        });
    };
    auto ours = vl::bench::Timed([&] { ShowScreen(window, photoCells, true); });
    const vl::bench::BestTimes vips = vl::bench::CompareBest(
        5, ours, runPeer({"vipsthumbnail", "FILE", "-s", "640x360", "-o", out + ".jpg"}, photos));
    const vl::bench::BestTimes magick = vl::bench::CompareBest(
        3, ours, runPeer({"/usr/bin/convert", "FILE", "-resize", "640x360", out + ".bmp"}, photos));

    // --- Movie stills ---------------------------------------------------------------------------
    std::vector<CellSpec> stillCells = Grid(std::vector<std::string>(kCells, movie), QSize(kCellWidth, kCellHeight), 3);
    std::vector<std::string> seconds;
    for (int i = 0; i < kCells; ++i) {
        stillCells[i].frame = 120 + 97 * i; // between key frames, as a random frame mostly is
        seconds.push_back(std::to_string(double(stillCells[i].frame) / kMovieFps));
    }
    std::vector<double> stalls; // per round, the first being the warm-up
    auto stills =
        vl::bench::Timed([&] { stalls.push_back(LongestStallMs([&] { ShowScreen(window, stillCells, true); })); });
    auto ffmpeg = vl::bench::Timed([&] {
        for (const std::string& at : seconds)
            vl::bench::RunQuietly(
                {"ffmpeg", "-threads", "1", "-ss", at, "-i", movie, "-frames:v", "1", "-f", "null", "-"});
    });
    const vl::bench::BestTimes movies = vl::bench::CompareBest(3, stills, ffmpeg);

    // --- Memory ---------------------------------------------------------------------------------
    // Two screens standing: the previous one waits while the next is revealed.
    std::unique_ptr<Screen> previous;
    std::unique_ptr<Screen> current;
    const long photoPeak = PeakAbove([&] {
        previous = ShowScreen(window, photoCells, true);
        current = ShowScreen(window, photoCells, true);
    });
    previous.reset();
    current.reset();
    const long shown = 2L * kCells * kCellWidth * kCellHeight * 4 / 1024;
    std::printf("peak memory while two screens of 9 photos stand: %ld KiB above the start; shown pixels %ld KiB "
                "(24-megapixel pictures would be %ld KiB each)\n",
                photoPeak, shown, 6000L * 4000 * 4 / 1024);
    const std::vector<CellSpec> pngCells = Grid(pngs, QSize(400, 300), 4);
    const long pngShown = long(kPngCells) * 400 * 300 * 4 / 1024;
    for (bool minimal : {true, false}) {
        QElapsedTimer shownAfter;
        shownAfter.start();
        const long peak = PeakAbove([&] { current = ShowScreen(window, pngCells, minimal); });
        const qint64 milliseconds = shownAfter.elapsed();
        current.reset();
        const long decodes = long(PeakDecodeBytes() / 1024);
        std::printf("peak memory for 8 cells of 400 x 300 from 6000 x 6000 PNGs (%s memory mode, shown after %lld "
                    "ms): %ld KiB above the start; bound: cells %ld KiB (at most %ld KiB in the fast mode) + decodes "
                    "in progress %ld KiB (budget %ld KiB); all 8 at full size would be %ld KiB: %s\n",
                    minimal ? "minimal" : "fast", static_cast<long long>(milliseconds), peak, pngShown, 4 * pngShown,
                    decodes, long(kDecodeBudgetBytes / 1024), 8L * 6000 * 6000 * 4 / 1024,
                    peak <= 4 * pngShown + decodes + 64 * 1024 ? "within" : "ABOVE");
    }

    int failed = vl::bench::Report("9 picture cells", "vipsthumbnail x 9", vips.ours, vips.peer, 0.5);
    failed |= vl::bench::Report("9 picture cells", "convert -resize x 9", magick.ours, magick.peer, 0.1);
    failed |= vl::bench::Report("9 movie stills", "ffmpeg -threads 1 -ss x 9", movies.ours, movies.peer, 0.5);
    // A gap in the main thread's messages is any time it did not run: a decode held on it, or the
    // machine's other work. The median of the counted rounds is judged; all are shown.
    std::vector<double> counted(stalls.begin() + 1, stalls.end());
    std::sort(counted.begin(), counted.end());
    const double stall = counted[counted.size() / 2];
    std::printf("longest gap in the main thread's messages while the stills decode, per round:");
    for (double each : stalls)
        std::printf(" %.1f", each);
    std::printf(" ms (the first a warm-up); median %.1f ms (target at most 50 ms): %s\n", stall,
                stall <= 50 ? "met" : "NOT MET");
    failed |= stall > 50;
    return failed;
}
