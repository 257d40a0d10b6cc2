// The default image list kept fresh while the show runs: 100,003 pictures in 100 folders (under
// DIR or the temporary folder), the real main window and options dialog (offscreen) with the
// folder watch on, one picture written into a folder every second, and every second the folder
// changes applied as a screen build applies them at its start. Prints the longest time the main
// thread spent in one build start's folder changes and its longest stall in all (the longest time
// input would wait), against the same walk of the tree by `find`. Target: no stall over 10 ms.
#include "shell/mainform.h"
#include "shell/optionsform.h"
#include "shell/quickawayform.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

constexpr int kFolders = 100;
constexpr int kPicturesPerFolder = 1000;
constexpr int kSeconds = 20;
constexpr int kPollMilliseconds = 2;

void Touch(const std::filesystem::path& path)
{
    std::ofstream(path).put('x');
}

double FindSeconds(const std::filesystem::path& tree)
{
    QElapsedTimer clock;
    clock.start();
    const std::string command = "find '" + tree.string() + "' -type f > /dev/null";
    if (std::system(command.c_str()) != 0)
        return -1;
    return double(clock.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const std::filesystem::path base = argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
    const std::filesystem::path root = base / ("vl-bench-rescan-" + std::to_string(getpid()));
    const std::filesystem::path pictures = root / "VlmMedia" / "DefaultImages";
    for (int f = 0; f < kFolders; ++f) {
        const std::filesystem::path folder = pictures / ("album_" + std::to_string(f));
        std::filesystem::create_directories(folder);
        for (int p = 0; p < kPicturesPerFolder; ++p)
            Touch(folder / ("picture_" + std::to_string(p) + ".jpg"));
    }
    for (const char* name : {"a.png", "b.gif", "c.bmp"})
        Touch(pictures / name);
    std::filesystem::create_directories(root / "VlmMedia" / "Books");
    qputenv("HOME", root.c_str());
    qputenv("XDG_DATA_HOME", (root / "data").c_str());
    std::printf("%d pictures in %d folders under %s\n", kFolders * kPicturesPerFolder + 3, kFolders, pictures.c_str());
    const double find = FindSeconds(pictures);

    int written = 0;
    double longestApply = 0;
    double longestStall = 0;
    std::size_t listed = 0;
    {
        auto main =
            std::make_unique<TMainForm>(QString::fromStdString((root / "Vistaloom").string()), QStringList{"/window"});
        MainForm = main.get();
        auto options = std::make_unique<TOptionsForm>();
        OptionsForm = options.get();
        auto quickAway = std::make_unique<TQuickAwayForm>();
        QuickAwayForm = quickAway.get();
        main->StartUp();
        // Only the build starts below touch the lists; no screen is drawn.
        main->TimerStuff.stop();
        main->TimerScreenAdvance.stop();
        std::printf("start-up listed %zu pictures\n", main->defaultImages.entries.size());

        QElapsedTimer run;
        run.start();
        for (int second = 0; second < kSeconds; ++second) {
            // The writer is another program: it costs the main thread nothing.
            std::thread([&, second] {
                Touch(pictures / ("album_" + std::to_string(second % kFolders)) /
                      ("new_" + std::to_string(second) + ".jpg"));
            }).join();
            ++written;
            while (run.elapsed() < (second + 1) * 1000) {
                QElapsedTimer stall;
                stall.start();
                QCoreApplication::processEvents();
                longestStall = std::max(longestStall, double(stall.nsecsElapsed()) / 1e6);
                usleep(kPollMilliseconds * 1000);
            }
            QElapsedTimer apply;
            apply.start();
            main->ApplyFolderChanges(); // as each screen build begins
            const double ms = double(apply.nsecsElapsed()) / 1e6;
            longestApply = std::max(longestApply, ms);
            longestStall = std::max(longestStall, ms);
        }
        main->RebuildImageList();
        listed = main->defaultImages.entries.size();
        DestroyForms(main, options, quickAway);
    }
    std::printf("%d pictures written, one a second; %zu listed at the end (%d expected)\n", written, listed,
                kFolders * kPicturesPerFolder + 3 + written);
    std::printf("find -type f over the tree: %.0f ms\n", find * 1000);
    std::printf("longest build start (folder changes applied): %.1f ms\n", longestApply);
    std::printf("longest main-thread stall in all: %.1f ms; target at most 10 ms: %s\n", longestStall,
                longestStall <= 10 ? "met" : "MISSED");
    std::filesystem::remove_all(root);
    return longestStall <= 10 ? 0 : 1;
}
