// Screens of picture cells against peer tools on the same files, one after another:
// - 9 cells of 640 x 360 from 24-megapixel JPEGs, from placement to all pixels shown, against
//   `vipsthumbnail` and ImageMagick's `convert FILE -resize 640x360 out.bmp`. Targets: at most
//   0.5 x vipsthumbnail, 0.1 x convert.
// - 9 movie stills of a 1080p H.264 movie against `ffmpeg -threads 1 -ss T -i MOVIE -frames:v 1`
//   for the same frames. Target: at most 0.5 x; and the main thread never held more than 50 ms
//   at a time while the stills decode.
// - Memory and processor time, each screen in a fresh process of its own (the peak of a process
//   that already showed pictures hides what its heap kept from them): two screens of the 9 JPEG
//   cells standing; a screen of 8 cells of 400 x 300 from 6000 x 6000 pictures in each memory
//   mode, for each of plain PNG, interlaced PNG, 16-bit PNG with a transparent colour and GIF,
//   against `vipsthumbnail -s 400x300` on the same 8 files one after another (targets: peak at
//   most 2 x the peer's largest, processor time at most the peer's total); and one such cell from
//   an 11,000 x 11,000 PNG beside the peer on that file.
// - Two screens in a row of 9 cells of 640 x 360 from 24-megapixel JPEG 2000 pictures, each in a
//   fresh process: the time until each screen stood, the peak memory of the process and of the
//   processes it started (their proportional sets, sampled, summed), and the processor time of all
//   of them; against `opj_decompress -r 3` (the scale the cells need) on the 9 files one after
//   another, and with `--baseline OTHER_BENCH` beside another build of this benchmark in the same
//   rounds (target: the first screen stands no later than the baseline's, within 5 %).
// With `DIR --photos-only` it times only our screen of photos (best of 5), to compare two builds;
// with `DIR --memory-only` it shows only the screens in fresh processes, and with
// `DIR --jpeg2000-only` only the JPEG 2000 screens. `DIR --child SCREEN MODE` is such a fresh
// process, and `--measure COMMAND...` the small one that starts it.
#include "peer_timing.h"
#include "screen/image_frame.h"
#include "screen/jpeg2000_process.h"
#include "screen/picture_ahead.h"
#include "tests/support/resident_memory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>

#include <png.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kCells = 9;
constexpr int kCellWidth = 640;
constexpr int kCellHeight = 360;
constexpr int kPngCells = 8;
constexpr QSize kPngCell(400, 300);
constexpr int kPngSide = 6000;
constexpr int kLargePngSide = 11000;
constexpr int kMemoryRounds = 3;
constexpr int kMovieFps = 25;
constexpr int kMovieFrames = 1000;
constexpr int kJpeg2000Rounds = 5;
constexpr int kJpeg2000Reduction = 3; // 6000 x 4000 to a 640 x 360 cell: 1/8 still covers it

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
QRgb DrawingPixel(int x, int y, int side)
{
    return qRgb(x * 255 / side, y * 255 / side, ((x * 6000 / side / 250 + y * 6000 / side / 250) % 2) * 200);
}

void MakePng(const std::string& path)
{
    QImage image(kPngSide, kPngSide, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = DrawingPixel(x, y, kPngSide);
    }
    image.save(QString::fromStdString(path), "png");
}

// How a drawing is written a row at a time through libpng.
struct PngKind
{
    bool interlaced = false;
    bool deep = false; // 16 bits per sample, with a transparent colour that no pixel has
};

// The same drawing, RGB rows one at a time, so that a picture too large to hold whole is written
// too; an interlaced one gets every row in each of its passes.
bool MakeLargePng(const std::string& path, int side, PngKind kind = {})
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const int bytes = kind.deep ? 2 : 1;
    std::vector<png_byte> row(std::size_t(side) * 3 * bytes);
    volatile bool written = false; // set after setjmp, read after a longjmp
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, side, side, 8 * bytes, PNG_COLOR_TYPE_RGB,
                     kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_color_16 transparent{};
        transparent.red = transparent.green = transparent.blue = 0x0101; // no pixel has it
        if (kind.deep)
            png_set_tRNS(png, info, nullptr, 0, &transparent);
        png_write_info(png, info);
        const int passes = png_set_interlace_handling(png);
        for (int pass = 0; pass < passes; ++pass)
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    const QRgb pixel = DrawingPixel(x, y, side);
                    const int samples[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
                    for (int c = 0; c < 3; ++c)
                        for (int b = 0; b < bytes; ++b)
                            row[std::size_t(3 * x + c) * bytes + b] = png_byte(samples[c] ^ (b * 0x5A));
                }
                png_write_row(png, row.data());
            }
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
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

double Seconds(const timeval& t)
{
    return double(t.tv_sec) + t.tv_usec / 1e6;
}

double ProcessorSeconds(const rusage& usage)
{
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A process that ran to its end: its peak resident size and processor time as the kernel counted
// them (the processes it started included), the peak of the proportional sets of it and its
// children together (sampled), and what it printed.
struct ProcessCost
{
    bool ok = false;
    double peakKib = 0;
    double processor = 0; // seconds
    double treeKib = 0;
    std::string output;
};

constexpr const char* kMeasuredTag = "process measured:";
constexpr int kTreeSampleMs = 10;

// The proportional set size of a process in KiB (its share of pages that it shares), 0 when it is
// gone.
long ProportionalKib(pid_t pid)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line))
        if (line.rfind("Pss:", 0) == 0)
            return std::stol(line.substr(4));
    return 0;
}

// The processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return children;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t end = text.rfind(')');
        if (end == std::string::npos)
            continue;
        std::istringstream fields(text.substr(end + 2));
        char state = 0;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent)
            children.push_back(pid);
    }
    closedir(proc);
    return children;
}

// The kernel keeps a process's peak resident size across exec, and a spawned child starts as a
// copy of its parent: a child of this large process would count our own size as its peak. So a
// child is started by a small process of its own (this program, before it makes anything), which
// prints the peak and processor time of the command it ran. It takes over the command's orphans
// (processes the command started that outlive it), so that their processor time counts too, and
// samples the memory of the command and its children while it runs.
int MeasureCommand(char** command)
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t child = fork();
    if (child == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    if (child < 0)
        return 1;
    int status = 0;
    long treeKib = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            break;
        long tree = ProportionalKib(child);
        for (const pid_t grandchild : ChildrenOf(child))
            tree += ProportionalKib(grandchild);
        treeKib = std::max(treeKib, tree);
        std::this_thread::sleep_for(std::chrono::milliseconds(kTreeSampleMs));
    }
    // The command's orphans end with it (or are ended now) and come here to be reaped.
    for (const pid_t orphan : ChildrenOf(getpid()))
        kill(orphan, SIGKILL);
    while (waitpid(-1, nullptr, 0) > 0) {
    }
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    std::printf("%s %ld %.3f %ld\n", kMeasuredTag, usage.ru_maxrss, ProcessorSeconds(usage), treeKib);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

ProcessCost RunMeasured(const std::vector<std::string>& command)
{
    ProcessCost cost;
    int out[2];
    if (pipe(out) != 0)
        return cost;
    std::vector<std::string> argv = {std::filesystem::read_symlink("/proc/self/exe").string(), "--measure"};
    argv.insert(argv.end(), command.begin(), command.end());
    std::vector<char*> args = vl::bench::ArgumentPointers(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int failed = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (failed == 0) {
        char buffer[4096];
        for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
            cost.output.append(buffer, std::size_t(got));
    }
    close(out[0]);
    if (failed != 0)
        return cost;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    const std::size_t at = cost.output.find(kMeasuredTag);
    if (at != std::string::npos) {
        std::istringstream in(cost.output.substr(at + std::string(kMeasuredTag).size()));
        in >> cost.peakKib >> cost.processor >> cost.treeKib;
    }
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && at != std::string::npos;
    return cost;
}

// What the fresh process says of the screen it showed: the peak above what was resident when the
// screen began, the screen's own processor time, when it stood, and the most that decodes in
// progress held together.
struct ScreenFigures
{
    double aboveStartKib = 0;
    double screenProcessor = 0;
    double shownMs = 0;
    double decodesKib = 0;
};

constexpr const char* kFiguresTag = "screen figures:";

ScreenFigures ParseFigures(const std::string& output)
{
    ScreenFigures figures;
    const std::size_t at = output.find(kFiguresTag);
    if (at != std::string::npos) {
        std::istringstream in(output.substr(at + std::string(kFiguresTag).size()));
        in >> figures.aboveStartKib >> figures.screenProcessor >> figures.shownMs >> figures.decodesKib;
    }
    return figures;
}

// In the fresh process: shows `screen` and prints its figures.
int ShowScreenOnce(const std::function<void()>& screen)
{
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const long residentBefore = vl::test::StatusKib("VmRSS:");
    QElapsedTimer shownAfter;
    shownAfter.start();
    screen();
    const qint64 milliseconds = shownAfter.elapsed();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    std::printf("%s %ld %.3f %lld %ld\n", kFiguresTag, vl::test::StatusKib("VmHWM:") - residentBefore,
                ProcessorSeconds(after) - ProcessorSeconds(before), static_cast<long long>(milliseconds),
                long(PeakDecodeBytes() / 1024));
    return 0;
}

// In the fresh process: two screens of `cells` in a row, the second shown while the first stands,
// as the show does; prints when each stood.
constexpr const char* kTwoScreensTag = "two screens:";

int ShowTwoScreens(QWidget& window, const std::vector<CellSpec>& cells)
{
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<Screen> first = ShowScreen(window, cells, false);
    const qint64 firstMs = clock.elapsed();
    std::unique_ptr<Screen> second = ShowScreen(window, cells, false);
    const qint64 secondMs = clock.elapsed() - firstMs;
    int shown = 0;
    for (const auto* screen : {first.get(), second.get()})
        for (const auto& cell : screen->cells)
            shown += cell->ContentFailed() ? 0 : 1;
    std::printf("%s %lld %lld %d\n", kTwoScreensTag, static_cast<long long>(firstMs), static_cast<long long>(secondMs),
                shown);
    return 0;
}

struct TwoScreens
{
    double firstMs = 0;
    double secondMs = 0;
    int shown = 0;
};

TwoScreens ParseTwoScreens(const std::string& output)
{
    TwoScreens figures;
    const std::size_t at = output.find(kTwoScreensTag);
    if (at != std::string::npos) {
        std::istringstream in(output.substr(at + std::string(kTwoScreensTag).size()));
        in >> figures.firstMs >> figures.secondMs >> figures.shown;
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::string(argv[1]) == "--measure")
        return MeasureCommand(argv + 2);
    // The decoder processes started before the screen, as the program starts them once its
    // start-up scan found JPEG 2000 pictures in its list.
    if (argc > 4 && std::string(argv[2]) == "--child" && std::string(argv[3]) == "jpeg2000")
        StartJpeg2000DecodersAhead(std::min(kCells, PictureWorkerCount()));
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
    // The same drawing in the formats that Qt's reader decodes whole (or wrong).
    auto made = [&](const std::string& stem, const char* extension, const std::function<bool(const std::string&)>& make,
                    int count = kPngCells) {
        std::vector<std::string> files;
        for (int i = 0; i < count; ++i) {
            files.push_back(folder + "/" + stem + std::to_string(i) + extension);
            if (std::filesystem::exists(files.back()))
                continue;
            std::printf("making %s\n", files.back().c_str());
            if (i == 0) {
                if (!make(files[0] + ".part"))
                    return std::vector<std::string>();
                std::filesystem::rename(files[0] + ".part", files[0]);
            } else {
                std::filesystem::copy_file(files[0], files.back());
            }
        }
        return files;
    };
    const std::vector<std::string> interlaced = made("interlaced", ".png", [](const std::string& path) {
        return MakeLargePng(path, kPngSide, {true, false});
    });
    const std::vector<std::string> deep = made("deep-transparent", ".png", [](const std::string& path) {
        return MakeLargePng(path, kPngSide, {false, true});
    });
    const std::vector<std::string> gifs = made("drawing", ".gif", [&](const std::string& path) {
        return vl::bench::RunQuietly({"convert", pngs[0], "gif:" + path});
    });
    if (interlaced.empty() || deep.empty() || gifs.empty())
        return 1;
    const std::string largePng = folder + "/drawing" + std::to_string(kLargePngSide) + ".png";
    if (!std::filesystem::exists(largePng)) {
        std::printf("making %s\n", largePng.c_str());
        if (!MakeLargePng(largePng + ".part", kLargePngSide))
            return 1;
        std::filesystem::rename(largePng + ".part", largePng);
    }
    // The photo as a JPEG 2000 file the way OpenJPEG's encoder writes it (lossy, 20:1), in 9 copies.
    const std::vector<std::string> jpeg2000 = made(
        "photo", ".jpg2000",
        [&](const std::string& path) {
            const std::string ppm = folder + "/photo0.ppm";
            const std::string jp2 = folder + "/photo0-encoded.jp2";
            const bool encoded = QImage(QString::fromStdString(photos[0])).save(QString::fromStdString(ppm), "ppm") &&
                                 vl::bench::RunQuietly({"opj_compress", "-i", ppm, "-o", jp2, "-r", "20"});
            std::filesystem::remove(ppm);
            if (!encoded)
                return false;
            std::filesystem::rename(jp2, path);
            return true;
        },
        kCells);
    if (jpeg2000.empty())
        return 1;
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
    const std::vector<CellSpec> photoCells = Grid(photos, QSize(kCellWidth, kCellHeight), 3);
    // The screens of 8 cells from 6000 x 6000 pictures, by name.
    const std::vector<std::pair<std::string, std::vector<std::string>>> formats = {
        {"pngs", pngs}, {"interlaced", interlaced}, {"deep-transparent", deep}, {"gifs", gifs}};
    const std::vector<CellSpec> largeCell = Grid({largePng}, kPngCell, 1);

    // --- A screen in a fresh process of its own -----------------------------------------------
    if (argc > 4 && std::string(argv[2]) == "--child") {
        const std::string screen = argv[3];
        const bool minimal = std::string(argv[4]) == "minimal";
        std::unique_ptr<Screen> previous;
        std::unique_ptr<Screen> current;
        if (screen == "jpeg2000")
            return ShowTwoScreens(window, Grid(jpeg2000, QSize(kCellWidth, kCellHeight), 3));
        if (screen == "photos") // two screens standing: the previous one waits while the next is revealed
            return ShowScreenOnce([&] {
                previous = ShowScreen(window, photoCells, minimal);
                current = ShowScreen(window, photoCells, minimal);
            });
        std::vector<CellSpec> cells = largeCell;
        for (const auto& [name, files] : formats)
            if (name == screen)
                cells = Grid(files, kPngCell, 4);
        return ShowScreenOnce([&] { current = ShowScreen(window, cells, minimal); });
    }
    std::printf("decoding workers: %d of %u cores\n", PictureWorkerCount(), std::thread::hardware_concurrency());
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string parent = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    auto child = [&](const char* screen, bool minimal) {
        return RunMeasured({self, parent, "--child", screen, minimal ? "minimal" : "fast"});
    };
    int failed = 0;
    std::string baseline;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--baseline")
            baseline = argv[i + 1];

    // --- JPEG 2000: two screens in fresh processes, beside the peer and a baseline build ---------
    {
        auto screens = [&](const std::string& program) {
            return RunMeasured({program, parent, "--child", "jpeg2000", "fast"});
        };
        const std::string reduction = std::to_string(kJpeg2000Reduction);
        const std::string decoded = folder + "/out_j2k.ppm";
        auto peerOnJpeg2000 = [&] {
            ProcessCost total;
            total.ok = true;
            QElapsedTimer clock;
            clock.start();
            for (const std::string& file : jpeg2000) {
                const ProcessCost one = RunMeasured({"opj_decompress", "-i", file, "-o", decoded, "-r", reduction});
                total.ok = total.ok && one.ok;
                total.treeKib = std::max(total.treeKib, one.treeKib);
                total.processor += one.processor;
            }
            total.output = std::to_string(clock.elapsed());
            return total;
        };
        struct Runs
        {
            std::vector<double> first, second, tree, processor;
            int shown = 18;
            bool ok = true;
            void Add(const ProcessCost& cost)
            {
                const TwoScreens figures = ParseTwoScreens(cost.output);
                ok = ok && cost.ok;
                first.push_back(figures.firstMs);
                second.push_back(figures.secondMs);
                tree.push_back(cost.treeKib);
                processor.push_back(cost.processor);
                shown = std::min(shown, figures.shown);
            }
            void Print(const char* who) const
            {
                std::printf("JPEG 2000, %s (fresh process, medians of %zu): first screen of 9 stood after %.0f ms, the "
                            "second after %.0f ms more; peak %.0f KiB with the processes it started; processor "
                            "%.2f s in all; cells shown at least %d of 18%s\n",
                            who, first.size(), Median(first), Median(second), Median(tree), Median(processor), shown,
                            ok ? "" : " (FAILED)");
            }
        };
        Runs ours, before;
        std::vector<double> peerMs, peerTree, peerProcessor;
        bool peerOk = true;
        for (int round = 0; round < kJpeg2000Rounds; ++round) {
            ours.Add(screens(self));
            if (!baseline.empty())
                before.Add(screens(baseline));
            const ProcessCost peer = peerOnJpeg2000();
            peerOk = peerOk && peer.ok;
            peerMs.push_back(std::stod(peer.output));
            peerTree.push_back(peer.treeKib);
            peerProcessor.push_back(peer.processor);
        }
        std::printf("JPEG 2000, opj_decompress -r %s on the 9 files one after another (medians of %d): %.0f ms, peak "
                    "%.0f KiB, processor %.2f s%s\n",
                    reduction.c_str(), kJpeg2000Rounds, Median(peerMs), Median(peerTree), Median(peerProcessor),
                    peerOk ? "" : " (FAILED)");
        ours.Print("this build");
        failed |= !ours.ok || ours.shown < 18 || !peerOk;
        if (!baseline.empty()) {
            before.Print("the baseline");
            // No later, within what the rounds of one build differ by.
            const double ratio = Median(ours.first) / Median(before.first);
            std::printf("JPEG 2000 first screen, this build / baseline: %.2f (target at most 1.05): %s\n", ratio,
                        ratio <= 1.05 ? "met" : "NOT MET");
            failed |= !before.ok || ratio > 1.05;
        }
        std::fflush(stdout);
        if (argc > 2 && std::string(argv[2]) == "--jpeg2000-only")
            return failed;
    }

    // --- Memory and processor time, each screen in a fresh process ----------------------------
    {
        const ProcessCost photoCost = child("photos", true);
        const ScreenFigures figures = ParseFigures(photoCost.output);
        const long shown = 2L * kCells * kCellWidth * kCellHeight * 4 / 1024;
        std::printf("two screens of 9 photos standing (fresh process): peak %.0f KiB above the start, %.0f KiB in "
                    "all; shown pixels %ld KiB (24-megapixel pictures would be %ld KiB each)%s\n",
                    figures.aboveStartKib, photoCost.peakKib, shown, 6000L * 4000 * 4 / 1024,
                    photoCost.ok ? "" : " (FAILED)");
        failed |= !photoCost.ok;
    }
    // Our screen of PNGs in each mode and the peer on the same files, in alternating rounds.
    const std::string thumbnail = folder + "/out_png.jpg";
    const std::string thumbnailSize = std::to_string(kPngCell.width()) + "x" + std::to_string(kPngCell.height());
    auto peerOn = [&](const std::vector<std::string>& files) {
        ProcessCost total;
        total.ok = true;
        for (const std::string& file : files) {
            const ProcessCost one = RunMeasured({"vipsthumbnail", file, "-s", thumbnailSize, "-o", thumbnail});
            total.ok = total.ok && one.ok;
            total.peakKib = std::max(total.peakKib, one.peakKib);
            total.processor += one.processor;
        }
        return total;
    };
    struct Series
    {
        std::vector<double> peak, processor, above, screen, shownMs, decodes;
        bool ok = true;
        void Add(const ProcessCost& cost)
        {
            const ScreenFigures figures = ParseFigures(cost.output);
            ok = ok && cost.ok;
            peak.push_back(cost.peakKib);
            processor.push_back(cost.processor);
            above.push_back(figures.aboveStartKib);
            screen.push_back(figures.screenProcessor);
            shownMs.push_back(figures.shownMs);
            decodes.push_back(figures.decodesKib);
        }
    };
    auto compare = [&](const char* what, const char* screen, const std::vector<std::string>& files, bool judged) {
        Series modes[2]; // minimal, fast
        Series peer;
        for (int round = 0; round < kMemoryRounds; ++round) {
            modes[0].Add(child(screen, true));
            modes[1].Add(child(screen, false));
            peer.Add(peerOn(files));
        }
        const double peerPeak = Median(peer.peak);
        const double peerProcessor = Median(peer.processor);
        std::printf("%s: vipsthumbnail -s %s on each file one after another: peak %.0f KiB, processor %.2f s%s\n", what,
                    thumbnailSize.c_str(), peerPeak, peerProcessor, peer.ok ? "" : " (FAILED)");
        for (int mode = 0; mode < 2; ++mode) {
            const Series& ours = modes[mode];
            const double peakRatio = Median(ours.peak) / peerPeak;
            const double processorRatio = Median(ours.processor) / peerProcessor;
            const bool met = peakRatio <= 2 && processorRatio <= 1;
            std::printf("%s, %s memory mode (fresh process, medians of %d): peak %.0f KiB in all (%.0f KiB above "
                        "the start), ratio %.2f (target at most 2); processor %.2f s in all (%.2f s the screen), "
                        "ratio %.2f (target at most 1)%s; shown after %.0f ms; decodes in progress held at most "
                        "%.0f KiB together (budget %ld KiB)%s\n",
                        what, mode == 0 ? "minimal" : "fast", kMemoryRounds, Median(ours.peak), Median(ours.above),
                        peakRatio, Median(ours.processor), Median(ours.screen), processorRatio,
                        judged ? (met ? ": met" : ": NOT MET") : "", Median(ours.shownMs), Median(ours.decodes),
                        long(kDecodeBudgetBytes / 1024), ours.ok ? "" : " (FAILED)");
            failed |= !ours.ok || (judged && !met);
        }
        failed |= !peer.ok;
    };
    compare("8 cells of 400 x 300 from 6000 x 6000 PNGs", "pngs", pngs, true);
    compare("8 cells of 400 x 300 from 6000 x 6000 interlaced PNGs", "interlaced", interlaced, true);
    compare("8 cells of 400 x 300 from 6000 x 6000 16-bit PNGs with a transparent colour", "deep-transparent", deep,
            true);
    compare("8 cells of 400 x 300 from 6000 x 6000 GIFs", "gifs", gifs, true);
    compare("1 cell of 400 x 300 from an 11000 x 11000 PNG", "large", {largePng}, false);
    std::fflush(stdout);
    if (argc > 2 && std::string(argv[2]) == "--memory-only")
        return failed;

    // --- Pictures -------------------------------------------------------------------------------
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

    failed |= vl::bench::Report("9 picture cells", "vipsthumbnail x 9", vips.ours, vips.peer, 0.5);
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
