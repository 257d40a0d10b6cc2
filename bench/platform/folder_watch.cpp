// The folder watcher on a tree of 100,100 folders (100 folders of 1,000 each, under DIR or the
// temporary folder): the main thread's processor time and its longest stall (the longest time
// input would wait) while the tree is first walked, while 1,001 of its folders are deleted, and
// while the rest of the tree is deleted; each phase ends when the watcher's count of watched
// folders says it is done. Target: a few milliseconds of main-thread time per phase.
#include "platform/folder_watcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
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

constexpr int kPollMicroseconds = 20000;

// The processor time of one turn of the waiting loop below when nothing happens: the loop's own
// cost, taken off what a phase reports.
double IdleTurnSeconds()
{
    const int turns = 100;
    const double start = MainThreadSeconds();
    for (int i = 0; i < turns; ++i) {
        QCoreApplication::processEvents();
        usleep(kPollMicroseconds);
    }
    return (MainThreadSeconds() - start) / turns;
}

// Runs the step, then lets the event loop run until done() holds, or until the step's work is
// over and nothing has been reported for five seconds (events the kernel dropped can leave the
// count short for good). Prints the main thread's processor time (less the loop's own), its
// longest single stall and the wall time.
void Phase(const char* name, double idleTurn, const std::function<void()>& step, const std::function<bool()>& done,
           const std::function<bool()>& stepOver, const long& reports)
{
    QElapsedTimer wall;
    wall.start();
    const double cpuStart = MainThreadSeconds();
    QElapsedTimer stall;
    stall.start();
    step();
    qint64 longest = stall.elapsed();
    long turns = 0;
    long reportsBefore = reports;
    QElapsedTimer quiet;
    quiet.start();
    bool finished = true;
    while (!done()) {
        stall.restart();
        QCoreApplication::processEvents();
        longest = std::max(longest, stall.elapsed());
        ++turns;
        usleep(kPollMicroseconds);
        if (reports != reportsBefore || !stepOver()) {
            reportsBefore = reports;
            quiet.restart();
        } else if (quiet.elapsed() > 5000) {
            finished = false;
            break;
        }
    }
    const double waited = finished ? 0 : 5;
    std::printf("%-34s main thread %8.3f s processor, longest stall %6lld ms, wall %8.3f s%s\n", name,
                MainThreadSeconds() - cpuStart - double(turns) * idleTurn, static_cast<long long>(longest),
                double(wall.elapsed()) / 1000 - waited, finished ? "" : " (events were lost: the count fell short)");
}

std::atomic<bool> removed{true};

// Deletes on a thread of its own, so that the deleting costs the main thread nothing.
void RemoveInBackground(const std::filesystem::path& path)
{
    removed = false;
    std::thread([path] {
        std::filesystem::remove_all(path);
        removed = true;
    }).detach();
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
        const std::filesystem::path group = root / "tree" / std::string("t").append(std::to_string(g));
        for (int f = 0; f < perGroup; ++f)
            std::filesystem::create_directories(group / std::to_string(f));
    }
    const int all = 1 + 1 + groups * (1 + perGroup);
    std::printf("%d folders under %s\n", all, root.c_str());

    long reports = 0;
    const double idleTurn = IdleTurnSeconds();
    FolderWatcher watcher;
    watcher.SetOnChangeDirectory([&](const TDirectoryChangeRecord&) { ++reports; });
    watcher.SetDirectories(QString::fromStdString(root.string()));
    const auto walked = [] { return true; };
    const auto deleted = [] { return removed.load(); };
    Phase(
        "first walk", idleTurn, [&] { watcher.SetEnabled(true); }, [&] { return watcher.WatchedFolderCount() == all; },
        walked, reports);
    Phase(
        "delete 1,001 folders", idleTurn, [&] { RemoveInBackground(root / "tree" / "t0"); },
        [&] { return watcher.WatchedFolderCount() == all - (1 + perGroup); }, deleted, reports);
    Phase(
        "delete the rest (99,100 folders)", idleTurn, [&] { RemoveInBackground(root / "tree"); },
        [&] { return watcher.WatchedFolderCount() == 1; }, deleted, reports);
    std::printf("%ld reports\n", reports);
    std::filesystem::remove_all(root);
    return 0;
}
