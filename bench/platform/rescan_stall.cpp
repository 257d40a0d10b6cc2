// Real screens, one a second, over a large picture library beside a small one, in one run: the
// real main window and options dialog (offscreen, in a window) with the options' defaults but an
// advance of one second, the folder watch on, and one picture written every second into the
// library (as an import from a camera would), so that the lists are rescanned and taken all the
// while. A timer that wants to fire every millisecond notes the main thread's stalls: the longest
// time that input would have waited. Each library is shown in a fresh process of its own, in
// alternating rounds. Prints, per library, the longest stall once the first screen stood (the
// start-up before it is printed beside), the stalls over 10 ms, the screens shown, the pictures
// listed at the end, and the resident memory at the first screen beside its peak after it (read
// every 100 ms). Targets: no stall over 10 ms that the small library does not have too (the
// median of the rounds' longest stalls of each library), and a peak of at most 1.5 times the
// size at the first screen (the median of the rounds).
//
// Usage: bench_rescan_stall [DIR] [--pictures N,N,...] [--seconds S] [--rounds R]
// With VL_BENCH_KEEP_LOG=FOLDER each show's diagnostic log is kept there, its stalls written in.
// The libraries are made under DIR (by default the temporary folder) once and kept: folders of
// 1,000 pictures, hard links to a few small JPEGs, so that a million pictures cost no more inodes
// than a few. Check the free space and inodes of DIR first (`df -h DIR`, `df -i DIR`).
#include "platform/process_setup.h"
#include "shell/mainform.h"
#include "shell/optionsform.h"
#include "shell/quickawayform.h"
#include "shell/test_log.h"

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kPicturesPerFolder = 1000;
constexpr int kSeeds = 32; // each linked at most 31,250 times for a million: below ext4's 65,000
constexpr double kTargetMs = 10;
constexpr double kTargetGrowth = 1.5;

// The process's resident memory now, in MiB.
double ResidentMib()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string FolderName(int folder)
{
    char name[32];
    std::snprintf(name, sizeof name, "album_%04d", folder);
    return name;
}

// A library of `pictures` under root: VlmMedia/DefaultImages/album_NNNN/picture_NNNN.jpg and one
// book, made once (a stamp says it is complete).
fs::path MakeLibrary(const fs::path& base, int pictures)
{
    const fs::path root = base / ("vl-bench-library-" + std::to_string(pictures));
    const fs::path stamp = root / "complete";
    if (fs::exists(stamp))
        return root;
    fs::remove_all(root);
    const fs::path images = root / "VlmMedia" / "DefaultImages";
    const fs::path seeds = root / "seeds";
    fs::create_directories(seeds);
    fs::create_directories(root / "VlmMedia" / "Books");
    std::ofstream(root / "VlmMedia" / "Books" / "sayings.txt")
        << "Patience is a tree whose root is bitter.\nLight travels; so do we.\nThe river knows the way.\n";
    for (int s = 0; s < kSeeds; ++s) {
        QImage seed(320, 240, QImage::Format_RGB32);
        seed.fill(QColor::fromHsv(s * 360 / kSeeds, 160, 200));
        for (int y = 0; y < seed.height(); y += 8)
            for (int x = 0; x < seed.width(); ++x)
                seed.setPixel(x, y, qRgb((x + s * 7) % 256, y % 256, (x * y) % 256));
        seed.save(QString::fromStdString((seeds / ("seed" + std::to_string(s) + ".jpg")).string()), "JPEG", 85);
    }
    QElapsedTimer clock;
    clock.start();
    const int folders = (pictures + kPicturesPerFolder - 1) / kPicturesPerFolder;
    for (int f = 0; f < folders; ++f) {
        const fs::path folder = images / FolderName(f);
        fs::create_directories(folder);
        for (int p = 0; p < kPicturesPerFolder && f * kPicturesPerFolder + p < pictures; ++p) {
            const fs::path seed = seeds / ("seed" + std::to_string((f * kPicturesPerFolder + p) % kSeeds) + ".jpg");
            char name[32];
            std::snprintf(name, sizeof name, "picture_%04d.jpg", p);
            if (link(seed.c_str(), (folder / name).c_str()) != 0 && errno != EEXIST) {
                std::perror("link");
                std::exit(2);
            }
        }
    }
    std::ofstream(stamp).put('x');
    std::printf("made %d pictures in %d folders under %s in %.1f s\n", pictures, folders, images.c_str(),
                clock.elapsed() / 1000.0);
    return root;
}

struct ShowResult
{
    double longestStallMs = 0;
    int stallsOverTarget = 0;
    double startUpMs = 0;
    int screens = 0;
    std::size_t listed = 0;
    double firstScreenMib = 0;
    double peakMib = 0; // after the first screen
};

// The child: the program over one library for `seconds` of screens.
ShowResult Show(int argc, char** argv, const fs::path& library, int seconds)
{
    // As the program sets up its process.
    EnsureStandardDescriptors();
    ReturnLargeBlocksToSystem();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const fs::path home = fs::temp_directory_path() / ("vl-bench-stall-home-" + std::to_string(getpid()));
    fs::create_directories(home);
    qputenv("HOME", home.c_str());
    qputenv("XDG_DATA_HOME", (home / "data").c_str());
    qputenv("XDG_CONFIG_HOME", (home / "config").c_str());
    // The program's diagnostic log, with the stalls written into it where they happened.
    const fs::path log = home / "debug.log";
    qputenv("VISTALOOM_DEBUG_LOG", log.c_str());
    const fs::path images = library / "VlmMedia" / "DefaultImages";
    int folders = 0;
    for (const auto& entry : fs::directory_iterator(images))
        folders += entry.is_directory() ? 1 : 0;

    ShowResult result;
    std::vector<fs::path> written;
    {
        auto main = std::make_unique<TMainForm>(QString::fromStdString((library / "Vistaloom").string()),
                                                QStringList{"/window"});
        MainForm = main.get();
        auto options = std::make_unique<TOptionsForm>();
        OptionsForm = options.get();
        auto quickAway = std::make_unique<TQuickAwayForm>();
        QuickAwayForm = quickAway.get();
        QElapsedTimer startUp;
        startUp.start();
        main->StartUp();
        options->acNumberEditAutoAdvanceSeconds->setValue(1);
        main->ApplyOptions();

        std::atomic<double> firstScreenMib{0};
        // The probe: ticks every millisecond whenever the main thread runs its messages.
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        const TSBaseFrame* shownFirst = nullptr;
        bool showing = false;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (showing) {
                const double stall = (now - last) / 1e6;
                result.longestStallMs = std::max(result.longestStallMs, stall);
                if (stall > kTargetMs) {
                    ++result.stallsOverTarget;
                    WriteTestLog(QString("Stall of %1 ms").arg(stall, 0, 'f', 1));
                }
            }
            last = now;
            // A new screen stands: its first cell is another and the build is over.
            const TSBaseFrame* first = main->cells.frames.empty() ? nullptr : main->cells.frames.front();
            if (first != nullptr && first != shownFirst && !main->buildingScreen) {
                shownFirst = first;
                if (!showing) {
                    result.startUpMs = startUp.elapsed();
                    firstScreenMib = ResidentMib();
                }
                showing = true;
            }
        });
        probe.start(1);

        // The writer is another program: it costs the main thread nothing. It reads the resident
        // memory every tenth of a second once the first screen stood.
        std::atomic<bool> writing{true};
        std::atomic<double> peakMib{0};
        const fs::path seed = library / "seeds" / "seed0.jpg";
        std::thread writer([&] {
            for (int second = 0; writing; ++second) {
                const fs::path target =
                    images / FolderName(second % folders) / ("new_" + std::to_string(second) + ".jpg");
                fs::copy_file(seed, target, fs::copy_options::overwrite_existing);
                written.push_back(target);
                for (int tenth = 0; tenth < 10 && writing; ++tenth) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    if (firstScreenMib > 0)
                        peakMib = std::max(peakMib.load(), ResidentMib());
                }
            }
        });
        // Until the first screen, then the seconds of the show.
        QEventLoop loop;
        QTimer until;
        QObject::connect(&until, &QTimer::timeout, [&] {
            if (showing && clock.elapsed() - result.startUpMs >= seconds * 1000.0)
                loop.quit();
        });
        until.start(100);
        loop.exec();
        probe.stop();
        writing = false;
        writer.join();
        result.listed = main->defaultImages.entries.size();
        result.firstScreenMib = firstScreenMib;
        result.peakMib = std::max(peakMib.load(), firstScreenMib.load());
        DestroyForms(main, options, quickAway);
    }
    for (const fs::path& file : written)
        fs::remove(file);
    std::ifstream lines(log);
    for (std::string line; std::getline(lines, line);)
        result.screens += line.rfind("Total Frames Drawn", 0) == 0 ? 1 : 0;
    if (const char* keep = std::getenv("VL_BENCH_KEEP_LOG"))
        fs::copy_file(log, fs::path(keep) / (library.filename().string() + "-" + std::to_string(getpid()) + ".log"));
    fs::remove_all(home);
    return result;
}

// Runs this program as a child over one library; its last line is the result.
bool ShowInChild(const std::string& self, const fs::path& library, int seconds, ShowResult& result)
{
    const auto quoted = [](const std::string& text) { return "'" + text + "'"; };
    const std::string command =
        quoted(self) + " --show " + quoted(library.string()) + " " + std::to_string(seconds) + " 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr)
        return false;
    std::string last;
    char line[512];
    while (std::fgets(line, sizeof line, child) != nullptr)
        if (std::string(line).rfind("result ", 0) == 0)
            last = line;
    pclose(child);
    return std::sscanf(last.c_str(), "result %lf %d %lf %d %zu %lf %lf", &result.longestStallMs,
                       &result.stallsOverTarget, &result.startUpMs, &result.screens, &result.listed,
                       &result.firstScreenMib, &result.peakMib) == 7;
}

std::vector<int> ParseCounts(const std::string& text)
{
    std::vector<int> counts;
    std::stringstream list(text);
    for (std::string part; std::getline(list, part, ',');)
        counts.push_back(std::stoi(part));
    return counts;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--show") {
        const ShowResult result = Show(argc, argv, argv[2], std::atoi(argv[3]));
        std::printf("result %.2f %d %.0f %d %zu %.1f %.1f\n", result.longestStallMs, result.stallsOverTarget,
                    result.startUpMs, result.screens, result.listed, result.firstScreenMib, result.peakMib);
        std::fflush(stdout);
        _exit(0); // as the program ends: the picture workers are left to the end of the process
    }
    fs::path base = fs::temp_directory_path();
    std::vector<int> libraries{1000, 1000000};
    int seconds = 30;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pictures" && i + 1 < argc)
            libraries = ParseCounts(argv[++i]);
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else
            base = arg;
    }
    {
        int qtArgc = 1;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication forSeeds(qtArgc, argv);
        for (int pictures : libraries)
            MakeLibrary(base, pictures);
    }
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::map<int, std::vector<ShowResult>> results;
    for (int round = 1; round <= rounds; ++round) {
        for (int pictures : libraries) {
            ShowResult result;
            if (!ShowInChild(self, MakeLibrary(base, pictures), seconds, result)) {
                std::printf("the show over %d pictures failed\n", pictures);
                return 2;
            }
            results[pictures].push_back(result);
            std::printf("round %d, %9d pictures: longest stall %6.1f ms, %3d stalls over %.0f ms, %3d screens in %d s, "
                        "start-up %6.0f ms, %zu listed at the end, resident %.0f MiB at the first screen, peak %.0f "
                        "MiB (%.2fx)\n",
                        round, pictures, result.longestStallMs, result.stallsOverTarget, kTargetMs, result.screens,
                        seconds, result.startUpMs, result.listed, result.firstScreenMib, result.peakMib,
                        result.peakMib / std::max(1.0, result.firstScreenMib));
            std::fflush(stdout);
        }
    }
    // Each library's figure is the median of its rounds' longest stalls: one round on a busy
    // machine says little.
    std::printf("\nscreens every second with a picture written every second, the longest main-thread stall once "
                "the first screen stood (median and worst of %d rounds):\n",
                rounds);
    const auto medianLongest = [&](int pictures) {
        std::vector<double> longest;
        for (const ShowResult& result : results[pictures])
            longest.push_back(result.longestStallMs);
        std::sort(longest.begin(), longest.end());
        return longest.empty() ? 0.0 : longest[longest.size() / 2];
    };
    for (int pictures : libraries) {
        double worst = 0;
        int over = 0, screens = 0;
        for (const ShowResult& result : results[pictures]) {
            worst = std::max(worst, result.longestStallMs);
            over += result.stallsOverTarget;
            screens += result.screens;
        }
        std::printf("  %9d pictures: %7.1f ms, worst %.1f ms; %d stalls over %.0f ms in %d screens\n", pictures,
                    medianLongest(pictures), worst, over, kTargetMs, screens);
    }
    const double smallest = medianLongest(libraries.front());
    const double largest = medianLongest(libraries.back());
    const bool met = largest <= std::max(kTargetMs, smallest);
    std::printf("target: no stall over %.0f ms that the small library does not have too (medians %.1f ms against %.1f "
                "ms): %s\n",
                kTargetMs, largest, smallest, met ? "met" : "MISSED");
    // The resident memory: each library's peak after the first screen over its size at the first
    // screen, the median of the rounds.
    std::printf("\nresident memory, the peak after the first screen over the size at it (median of %d rounds):\n",
                rounds);
    bool memoryMet = true;
    for (int pictures : libraries) {
        std::vector<double> first, peak, growth;
        for (const ShowResult& result : results[pictures]) {
            first.push_back(result.firstScreenMib);
            peak.push_back(result.peakMib);
            growth.push_back(result.peakMib / std::max(1.0, result.firstScreenMib));
        }
        const auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values.empty() ? 0.0 : values[values.size() / 2];
        };
        std::printf("  %9d pictures: %7.0f MiB at the first screen, peak %7.0f MiB, %.2fx\n", pictures, median(first),
                    median(peak), median(growth));
        memoryMet = memoryMet && median(growth) <= kTargetGrowth;
    }
    std::printf("target: peak at most %.1fx the size at the first screen: %s\n", kTargetGrowth,
                memoryMet ? "met" : "MISSED");
    return met && memoryMet ? 0 : 1;
}
