// The folder watcher on a tree of 100,100 folders (100 folders of 1,000 each, under DIR or the
// temporary folder): the main thread's processor time and its longest stall (the longest time
// input would wait) while the tree is first walked, while 1,001 of its folders are deleted, and
// while the rest of the tree is deleted; each phase ends when the watcher's count of watched
// folders says it is done. Target: a few milliseconds of main-thread time per phase.
#include "platform/folder_watcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

double MainThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs the step, then lets the event loop run until done() holds; prints the main thread's
// processor time, its longest single stall and the wall time.
void Phase(const char* name, const std::function<void()>& step, const std::function<bool()>& done)
{
    QElapsedTimer wall;
    wall.start();
    const double cpuStart = MainThreadSeconds();
    QElapsedTimer stall;
    stall.start();
    step();
    qint64 longest = stall.elapsed();
    while (!done()) {
        stall.restart();
        QCoreApplication::processEvents();
        longest = std::max(longest, stall.elapsed());
        usleep(1000);
        if (wall.elapsed() > 600000) {
            std::printf("%s: not done after 600 s\n", name);
            std::exit(1);
        }
    }
    std::printf("%-34s main thread %8.3f s processor, longest stall %6lld ms, wall %8.3f s\n", name,
                MainThreadSeconds() - cpuStart, static_cast<long long>(longest), double(wall.elapsed()) / 1000);
}

// Deletes on a thread of its own, so that the deleting costs the main thread nothing.
void RemoveInBackground(const std::filesystem::path& path)
{
    std::thread([path] { std::filesystem::remove_all(path); }).detach();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::filesystem::path base = argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
    const std::filesystem::path root = base / ("vl-bench-watch-" + std::to_string(getpid()));
    const int groups = 100;
    const int perGroup = 1000;
    for (int g = 0; g < groups; ++g) {
        for (int f = 0; f < perGroup; ++f)
            std::filesystem::create_directories(root / "tree" / ("t" + std::to_string(g)) / ("f" + std::to_string(f)));
    }
    const int all = 1 + 1 + groups * (1 + perGroup);
    std::printf("%d folders under %s\n", all, root.c_str());

    long reports = 0;
    FolderWatcher watcher;
    watcher.SetOnChangeDirectory([&](const TDirectoryChangeRecord&) { ++reports; });
    watcher.SetDirectories(QString::fromStdString(root.string()));
    Phase(
        "first walk", [&] { watcher.SetEnabled(true); }, [&] { return watcher.WatchedFolderCount() == all; });
    Phase(
        "delete 1,001 folders", [&] { RemoveInBackground(root / "tree" / "t0"); },
        [&] { return watcher.WatchedFolderCount() == all - (1 + perGroup); });
    Phase(
        "delete the rest (99,100 folders)", [&] { RemoveInBackground(root / "tree"); },
        [&] { return watcher.WatchedFolderCount() == 1; });
    std::printf("%ld reports\n", reports);
    std::filesystem::remove_all(root);
    return 0;
}
