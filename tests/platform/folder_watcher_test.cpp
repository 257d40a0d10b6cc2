// The folder watcher over real folders: what it reports and with which names and kinds, what it
// never reports, how it follows new, removed and moved folders, listed folders that go and come
// back, where links lead it, and how it lives with the system's watch limit.
#include "platform/folder_watcher.h"
#include "tests/support/temp_folder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Seen
{
    std::string name; // relative to the test folder; "(lost)" for lost changes
    TDirectoryChangeType type;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen)
{
    return out << seen.name << ":" << int(seen.type);
}

const Seen kLost{"(lost)", ctNone};

// Waits without running the event loop.
bool WaitAside(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 20000)
        QThread::msleep(10);
    return condition();
}

class FolderWatcherTest : public ::testing::Test
{
protected:
    FolderWatcherTest()
    {
        folder.MakeFolder("root");
        watcher.SetOnChangeDirectory([this](const TDirectoryChangeRecord& change) {
            onOtherThread = onOtherThread || QThread::currentThread() != QCoreApplication::instance()->thread();
            if (change.changesLost)
                seen.push_back(kLost);
            else
                seen.push_back({Relative(change.fileName.toStdString()), change.changeType});
        });
    }
    ~FolderWatcherTest() override { EXPECT_FALSE(onOtherThread) << "a report came on another thread"; }

    std::string Relative(const std::string& path) const
    {
        return path.rfind(folder.Path() + "/", 0) == 0 ? path.substr(folder.Path().size() + 1) : path;
    }
    // Starts watching and waits until the folders are walked.
    void Watch(const std::string& lines)
    {
        watcher.SetDirectories(QString::fromStdString(lines));
        watcher.SetEnabled(true);
        ASSERT_TRUE(WaitAside([&] { return watcher.Ready(); }));
    }
    bool WaitFor(const std::function<bool()>& condition)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return condition();
    }
    bool WaitForSeen(const Seen& wanted)
    {
        return WaitFor([&] { return std::find(seen.begin(), seen.end(), wanted) != seen.end(); });
    }
    // Writes a marker file into the folder and waits for its report: inotify keeps the order of
    // events, so everything done before has been reported by then. Returns what was reported
    // before the marker and forgets it all.
    std::vector<Seen> Settle(const std::string& where = "root")
    {
        const std::string marker = where + "/marker" + std::to_string(++markers);
        folder.Write(marker, "");
        const Seen created{marker, ctCreate};
        EXPECT_TRUE(WaitForSeen(created)) << marker;
        std::vector<Seen> before(seen.begin(), std::find(seen.begin(), seen.end(), created));
        // The marker's own later reports (its write closed after its creation was seen) may
        // arrive after the wait: they belong to no step.
        std::erase_if(before, [](const Seen& s) { return s.name.find("/marker") != std::string::npos; });
        seen.clear();
        return before;
    }
    static bool Has(const std::vector<Seen>& reported, const Seen& wanted)
    {
        return std::find(reported.begin(), reported.end(), wanted) != reported.end();
    }

    vl::test::TempFolder folder;
    FolderWatcher watcher;
    std::vector<Seen> seen;
    bool onOtherThread = false;
    int markers = 0;
};

TEST_F(FolderWatcherTest, ReportsFileChangesWithTheirNamesAndKinds)
{
    Watch(folder / "root");
    folder.Write("root/a.jpg", "picture");
    chmod((folder / "root/a.jpg").c_str(), 0600);
    std::filesystem::rename(folder / "root/a.jpg", folder / "root/b.jpg");
    std::filesystem::remove(folder / "root/b.jpg");
    EXPECT_EQ(Settle(), (std::vector<Seen>{{"root/a.jpg", ctCreate},
                                           {"root/a.jpg", ctLastModificationTime},
                                           {"root/a.jpg", ctAttributes},
                                           {"root/a.jpg", ctRemove},
                                           {"root/b.jpg", ctCreate},
                                           {"root/b.jpg", ctRemove}}));
}

TEST_F(FolderWatcherTest, ReadingAndOpeningAFileReportNothing)
{
    folder.Write("root/sub/picture.png", "picture bytes");
    Watch(folder / "root");
    for (int i = 0; i < 3; ++i) {
        const int fd = open((folder / "root/sub/picture.png").c_str(), O_RDONLY);
        char buffer[64];
        ASSERT_GT(read(fd, buffer, sizeof buffer), 0);
        close(fd);
    }
    EXPECT_EQ(Settle("root/sub"), std::vector<Seen>{});
}

TEST_F(FolderWatcherTest, NewFoldersAreWatchedWithWhatArrivedBeforeTheirWatch)
{
    Watch(folder / "root");
    EXPECT_EQ(watcher.WatchedFolderCount(), 1);
    // The picture is written at once, before the watcher can have seen the folders.
    folder.Write("root/new/deeper/picture.png", "picture");
    EXPECT_TRUE(Has(Settle(), {"root/new/deeper/picture.png", ctCreate}));
    EXPECT_EQ(watcher.WatchedFolderCount(), 3);
    folder.Write("root/new/deeper/later.png", "picture");
    EXPECT_EQ(Settle("root/new/deeper"), (std::vector<Seen>{{"root/new/deeper/later.png", ctCreate},
                                                            {"root/new/deeper/later.png", ctLastModificationTime}}));
}

TEST_F(FolderWatcherTest, FoldersThatGoAreForgotten)
{
    folder.Write("root/gone/x.png", "");
    folder.Write("root/moved/y.png", "");
    folder.Write("root/moved/deeper/w.png", "");
    // Names that sort among the moved folder's own: they stay.
    for (const char* name : {"root/moved-on", "root/moved.old", "root/movedx"})
        folder.MakeFolder(name);
    folder.MakeFolder("elsewhere");
    Watch(folder / "root");
    EXPECT_EQ(watcher.WatchedFolderCount(), 7);

    std::filesystem::remove_all(folder / "root/gone");
    EXPECT_EQ(Settle(), (std::vector<Seen>{{"root/gone/x.png", ctRemove}, {"root/gone", ctRemove}}));
    // A folder moved out takes files along that were never reported: anything may have changed.
    std::filesystem::rename(folder / "root/moved", folder / "elsewhere/moved");
    EXPECT_EQ(Settle(), (std::vector<Seen>{kLost}));
    EXPECT_EQ(watcher.WatchedFolderCount(), 4);
    folder.Write("elsewhere/moved/z.png", "");
    folder.Write("elsewhere/moved/deeper/z.png", "");
    EXPECT_EQ(Settle(), std::vector<Seen>{});
    for (const char* name : {"root/moved-on", "root/moved.old", "root/movedx"}) {
        folder.Write(std::string(name) + "/v.png", "");
        EXPECT_TRUE(Has(Settle(name), {std::string(name) + "/v.png", ctCreate})) << name;
    }

    // Moved back in, it is watched again with its files.
    std::filesystem::rename(folder / "elsewhere/moved", folder / "root/back");
    const std::vector<Seen> reported = Settle();
    EXPECT_TRUE(Has(reported, {"root/back/y.png", ctCreate}));
    EXPECT_TRUE(Has(reported, {"root/back/z.png", ctCreate}));
    EXPECT_TRUE(Has(reported, {"root/back/deeper/z.png", ctCreate}));
    EXPECT_EQ(watcher.WatchedFolderCount(), 6);
}

TEST_F(FolderWatcherTest, AListedFolderThatGoesIsWaitedForAndItsReturnReported)
{
    struct Case
    {
        const char* name;
        std::function<void()> away;
        Seen reportedAway;
        std::function<void()> back;
    };
    const auto moveAway = [&] { std::filesystem::rename(folder / "root", folder / "away"); };
    const auto moveBack = [&] { std::filesystem::rename(folder / "away", folder / "root"); };
    const auto removeAll = [&] { std::filesystem::remove_all(folder / "root"); };
    const auto makeAnew = [&] { folder.Write("root/sub/new.png", ""); };
    folder.Write("root/sub/a.png", "");
    Watch(folder / "root");
    for (const Case& c : {Case{"moved away and back", moveAway, kLost, moveBack},
                          Case{"deleted and made anew", removeAll, {"root", ctRemove}, makeAnew}}) {
        c.away();
        EXPECT_TRUE(WaitForSeen(c.reportedAway)) << c.name;
        EXPECT_TRUE(WaitFor([&] { return watcher.WatchedFolderCount() == 0; })) << c.name;
        seen.clear();
        c.back();
        EXPECT_TRUE(WaitForSeen(kLost)) << c.name;
        EXPECT_TRUE(WaitFor([&] { return watcher.WatchedFolderCount() == 2; })) << c.name;
        seen.clear();
        folder.Write("root/sub/b.png", "");
        EXPECT_TRUE(Has(Settle(), {"root/sub/b.png", ctCreate})) << c.name;
        std::filesystem::remove(folder / "root/sub/b.png");
    }

    // A listed folder that is not there yet is waited for as well.
    watcher.SetDirectories(QString::fromStdString(folder / "root\n" + folder / "later"));
    ASSERT_TRUE(WaitAside([&] { return watcher.Ready(); }));
    seen.clear();
    folder.Write("later/c.png", "");
    EXPECT_TRUE(WaitForSeen(kLost));
    folder.Write("later/d.png", "");
    EXPECT_TRUE(Has(Settle("later"), {"later/d.png", ctCreate}));
}

TEST_F(FolderWatcherTest, LinksAreFollowedOnlyWithinTheListedFolders)
{
    folder.MakeFolder("root/sub");
    folder.MakeFolder("second/inner");
    folder.MakeFolder("outside/one/two");
    std::filesystem::create_directory_symlink(folder / "outside", folder / "root/out");
    std::filesystem::create_directory_symlink("../second/inner", folder / "root/sub/in");
    std::filesystem::create_directory_symlink(folder / "root", folder / "root/sub/loop");
    Watch(folder / "second\n" + folder / "root");
    // second, second/inner (also reached through root/sub/in), root and root/sub: nothing outside.
    EXPECT_EQ(watcher.WatchedFolderCount(), 4);
    folder.Write("outside/one/two/x.png", "");
    folder.Write("second/inner/y.png", "");
    EXPECT_EQ(Settle("second/inner"),
              (std::vector<Seen>{{"second/inner/y.png", ctCreate}, {"second/inner/y.png", ctLastModificationTime}}));
    // A folder made later with a link out of the list is no way out either.
    folder.MakeFolder("root/later");
    std::filesystem::create_directory_symlink(folder / "outside", folder / "root/later/out");
    std::filesystem::rename(folder / "root/later", folder / "root/sub/later");
    Settle();
    EXPECT_EQ(watcher.WatchedFolderCount(), 5);
}

TEST_F(FolderWatcherTest, WhatCannotBeWatchedIsLeftOutQuietly)
{
    folder.MakeFolder("root/sub");
    std::filesystem::create_directory_symlink(folder / "root", folder / "root/sub/loop");
    // Relative and network paths; the same folder twice; a link back up the tree.
    Watch("relative/pics\n//server/pics\n" + folder / "root/\n" + folder / "root");
    EXPECT_EQ(watcher.WatchedFolderCount(), 2);
    folder.Write("root/sub/a.png", "");
    EXPECT_EQ(Settle("root/sub"),
              (std::vector<Seen>{{"root/sub/a.png", ctCreate}, {"root/sub/a.png", ctLastModificationTime}}));
}

TEST_F(FolderWatcherTest, DisabledItReportsNothingAndLetsItsWatchesGo)
{
    Watch(folder / "root");
    watcher.SetEnabled(false);
    folder.Write("root/a.png", "");
    folder.MakeFolder("root/sub");
    // Until control returns to the event loop the watches stay and follow the folders: once the
    // new folder is watched, the picture's events have been read as well.
    ASSERT_TRUE(WaitAside([&] { return watcher.WatchedFolderCount() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(watcher.WatchedFolderCount(), 0);
    EXPECT_EQ(seen, std::vector<Seen>{});
    watcher.SetEnabled(true);
    ASSERT_TRUE(WaitAside([&] { return watcher.Ready(); }));
    EXPECT_EQ(watcher.WatchedFolderCount(), 2);
    EXPECT_EQ(Settle(), std::vector<Seen>{});
}

TEST_F(FolderWatcherTest, AnOverflowOfTheEventQueueCountsAsLostChanges)
{
    int queueLimit = 16384;
    if (FILE* limit = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(limit, "%d", &queueLimit) != 1)
            queueLimit = 16384;
        std::fclose(limit);
    }
    Watch(folder / "root");
    // Two events per file (created, closed after writing), made by a child while this process,
    // the watcher's thread with it, is stopped.
    std::vector<std::string> files;
    for (int i = 0; i < queueLimit; ++i)
        files.push_back(folder / ("root/f" + std::to_string(i)));
    const pid_t parent = getpid();
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kill(parent, SIGSTOP);
        for (const std::string& file : files)
            close(creat(file.c_str(), 0600));
        kill(parent, SIGCONT);
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WaitForSeen(kLost));
}

// The system's watch limit cannot be lowered for one test; a user namespace has a limit of its own.
// The test runs again in a child process inside one whose limit is kWatchLimit.
constexpr int kWatchLimit = 8;
constexpr const char* kLimitedChild = "VL_TEST_WATCH_LIMITED_CHILD";

bool WriteProcFile(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return written;
}

// 0 when the child passed, 77 when no user namespace could be made, else its failure.
int RunInUserNamespaceWithWatchLimit(const std::string& testName)
{
    const std::string filter = "--gtest_filter=" + testName;
    const std::string uidMap = "0 " + std::to_string(getuid()) + " 1";
    const std::string gidMap = "0 " + std::to_string(getgid()) + " 1";
    const std::string limit = std::to_string(kWatchLimit);
    const std::string marker = std::string(kLimitedChild) + "=1";
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.push_back(*entry);
    environment.push_back(const_cast<char*>(marker.c_str()));
    environment.push_back(nullptr);
    char* arguments[] = {const_cast<char*>("folder_watcher_test"), const_cast<char*>(filter.c_str()), nullptr};
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // Only system calls from here on: the parent has threads.
        if (unshare(CLONE_NEWUSER) != 0 || !WriteProcFile("/proc/self/setgroups", "deny") ||
            !WriteProcFile("/proc/self/uid_map", uidMap) || !WriteProcFile("/proc/self/gid_map", gidMap) ||
            !WriteProcFile("/proc/sys/user/max_inotify_watches", limit))
            _exit(77);
        execve("/proc/self/exe", arguments, environment.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(FolderWatcherTest, FoldersLeftOutAtTheWatchLimitAreWatchedOnceWatchesAreFreed)
{
    if (std::getenv(kLimitedChild) == nullptr) {
        const int result = RunInUserNamespaceWithWatchLimit(
            std::string(::testing::UnitTest::GetInstance()->current_test_suite()->name()) + "." +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        if (result == 77)
            GTEST_SKIP() << "no user namespace could be made (under ThreadSanitizer a forked child has threads)";
        EXPECT_EQ(result, 0) << "the run with a watch limit of " << kWatchLimit << " failed (see above)";
        return;
    }
    // In the child: the first listed folder alone has more folders than the limit.
    for (int i = 0; i < 10; ++i)
        folder.MakeFolder("big/b" + std::to_string(i));
    for (int i = 0; i < 3; ++i)
        folder.MakeFolder("small/s" + std::to_string(i));
    Watch(folder / "big\n" + folder / "small");
    const int watched = watcher.WatchedFolderCount();
    ASSERT_LE(watched, kWatchLimit);
    ASSERT_GE(watched, 4) << "the child has used up its watches elsewhere";
    std::filesystem::remove_all(folder / "big");
    EXPECT_TRUE(WaitFor([&] { return watcher.WatchedFolderCount() == 4; })) << watcher.WatchedFolderCount();
    EXPECT_TRUE(WaitForSeen(kLost));
    folder.Write("small/s1/x.png", "");
    EXPECT_TRUE(Has(Settle("small/s1"), {"small/s1/x.png", ctCreate}));
}

} // namespace
