// The folder watcher over real folders: what it reports and with which names and kinds, what it
// never reports, how it follows new, removed and moved folders, and what it leaves unwatched.
#include "platform/folder_watcher.h"
#include "tests/support/temp_folder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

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

class FolderWatcherTest : public ::testing::Test
{
protected:
    FolderWatcherTest()
    {
        folder.MakeFolder("root");
        watcher.SetOnChangeDirectory([this](const TDirectoryChangeRecord& change) {
            if (change.changesLost)
                seen.push_back({"(lost)", change.changeType});
            else
                seen.push_back({Relative(change.fileName.toStdString()), change.changeType});
        });
    }

    std::string Relative(const std::string& path) const
    {
        return path.rfind(folder.Path() + "/", 0) == 0 ? path.substr(folder.Path().size() + 1) : path;
    }
    void Watch(const std::string& lines)
    {
        watcher.SetDirectories(QString::fromStdString(lines));
        watcher.SetEnabled(true);
    }
    bool WaitFor(const std::function<bool()>& condition)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return condition();
    }
    // Writes a marker file into the folder and waits for its report: inotify keeps the order of
    // events, so everything done before has been reported by then. Returns what was reported
    // before the marker and forgets it all.
    std::vector<Seen> Settle(const std::string& where = "root")
    {
        const std::string marker = where + "/marker" + std::to_string(++markers);
        folder.Write(marker, "");
        const Seen created{marker, ctCreate};
        EXPECT_TRUE(WaitFor([&] { return std::find(seen.begin(), seen.end(), created) != seen.end(); }));
        std::vector<Seen> before(seen.begin(), std::find(seen.begin(), seen.end(), created));
        seen.clear();
        return before;
    }

    vl::test::TempFolder folder;
    FolderWatcher watcher;
    std::vector<Seen> seen;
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
    const std::vector<Seen> reported = Settle();
    EXPECT_NE(std::find(reported.begin(), reported.end(), Seen{"root/new/deeper/picture.png", ctCreate}),
              reported.end());
    EXPECT_EQ(watcher.WatchedFolderCount(), 3);
    folder.Write("root/new/deeper/later.png", "picture");
    EXPECT_EQ(Settle("root/new/deeper"), (std::vector<Seen>{{"root/new/deeper/later.png", ctCreate},
                                                            {"root/new/deeper/later.png", ctLastModificationTime}}));
}

TEST_F(FolderWatcherTest, FoldersThatGoAreForgotten)
{
    folder.Write("root/gone/x.png", "");
    folder.Write("root/moved/y.png", "");
    folder.MakeFolder("elsewhere");
    Watch(folder / "root");
    EXPECT_EQ(watcher.WatchedFolderCount(), 3);

    std::filesystem::remove_all(folder / "root/gone");
    EXPECT_EQ(Settle(), (std::vector<Seen>{{"root/gone/x.png", ctRemove}, {"root/gone", ctRemove}}));
    // A folder moved out takes files along that were never reported: anything may have changed.
    std::filesystem::rename(folder / "root/moved", folder / "elsewhere/moved");
    EXPECT_EQ(Settle(), (std::vector<Seen>{{"(lost)", ctNone}}));
    EXPECT_EQ(watcher.WatchedFolderCount(), 1);
    folder.Write("elsewhere/moved/z.png", "");
    EXPECT_EQ(Settle(), std::vector<Seen>{});

    // Moved back in, it is watched again with its files.
    std::filesystem::rename(folder / "elsewhere/moved", folder / "root/back");
    const std::vector<Seen> reported = Settle();
    EXPECT_NE(std::find(reported.begin(), reported.end(), Seen{"root/back/y.png", ctCreate}), reported.end());
    EXPECT_NE(std::find(reported.begin(), reported.end(), Seen{"root/back/z.png", ctCreate}), reported.end());
    EXPECT_EQ(watcher.WatchedFolderCount(), 2);
}

TEST_F(FolderWatcherTest, WhatCannotBeWatchedIsLeftOutQuietly)
{
    folder.MakeFolder("root/sub");
    std::filesystem::create_directory_symlink(folder / "root", folder / "root/sub/loop");
    // Missing, relative and network paths; the same folder twice; a link back up the tree.
    Watch(folder / "missing\nrelative/pics\n//server/pics\n" + folder / "root/\n" + folder / "root");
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
    QCoreApplication::processEvents();
    EXPECT_EQ(watcher.WatchedFolderCount(), 0);
    EXPECT_TRUE(seen.empty());
    watcher.SetEnabled(true);
    EXPECT_EQ(watcher.WatchedFolderCount(), 1);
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
    // Two events per file (created, closed after writing), none read meanwhile.
    for (int i = 0; i <= queueLimit / 2; ++i)
        close(creat((folder / ("root/f" + std::to_string(i))).c_str(), 0600));
    EXPECT_TRUE(WaitFor([&] { return std::find(seen.begin(), seen.end(), Seen{"(lost)", ctNone}) != seen.end(); }));
}

} // namespace
