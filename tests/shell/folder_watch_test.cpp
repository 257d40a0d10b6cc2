// The main window's folder watch over a program folder of its own: which folders are watched and
// when, what a change on disk marks, and that the marks are applied once at the next build.
#include "platform/folder_watcher.h"
#include "screen/image_frame.h"
#include "tests/shell/main_forms_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// A windowed run started over two pictures and one book in a folder of its own (the folder of a
// book at the root of the book folders is no image folder, so it is not watched), with the
// watcher's reports recorded on their way to the main window's handler.
class FolderWatchTest : public MainFormsFixture
{
protected:
    FolderWatchTest()
    {
        folder.Write("VlmMedia/DefaultImages/a.jpg", "");
        folder.Write("VlmMedia/DefaultImages/b.png", "");
        folder.Write("VlmMedia/Books/Sayings/sayings.txt", "First saying\nSecond saying\n");
        MakeForms({"/window"});
        main->StartUp();
        // No screen is built while a test pumps events: a build would apply the marks itself.
        main->TimerStuff.stop();
        main->TimerScreenAdvance.stop();
        main->OxygenDirectorySpy->SetOnChangeDirectory([this](const TDirectoryChangeRecord& change) {
            reported.push_back(change.changesLost ? std::string("(lost)") : change.fileName.toStdString());
            main->OxygenDirectorySpyChangeDirectory(main->OxygenDirectorySpy.get(), change);
        });
        EXPECT_TRUE(WalkedAside());
    }

    // Waits, without running the event loop, until the watcher has walked its folders.
    bool WalkedAside()
    {
        QElapsedTimer clock;
        clock.start();
        while (!main->OxygenDirectorySpy->Ready() && clock.elapsed() < 20000)
            QThread::msleep(10);
        return main->OxygenDirectorySpy->Ready();
    }

    // Waits until the file's own report arrived: the watcher keeps the order of events, so
    // everything done before it has reached the handler then.
    bool ReportedAfterAllBefore(const std::string& file)
    {
        QElapsedTimer clock;
        clock.start();
        const auto arrived = [&] { return std::find(reported.begin(), reported.end(), file) != reported.end(); };
        while (!arrived() && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return arrived();
    }
    void ClearMarks() { main->quotesChanged = main->imagesChanged = false; }
    // A file written beside the watched folders and moved into place: one report, so that none of
    // its own can arrive after the wait for it.
    void Place(const std::string& path, const std::string& content)
    {
        const std::string staged = "staged-" + std::to_string(++placed);
        folder.Write(staged, content);
        std::filesystem::rename(folder / staged, folder / path);
    }
    int placed = 0;

    // Two build starts: the first begins the rescan of what changed, a later one takes its lists.
    void ApplyAndTakeTheRescan()
    {
        main->ApplyFolderChanges();
        ASSERT_TRUE(RescanFinished());
        main->ApplyFolderChanges();
    }

    std::vector<std::string> reported;
};

TEST_F(FolderWatchTest, TheHandlerMarksChangesByTheFileNameExtension)
{
    struct Case
    {
        const char* name;
        TDirectoryChangeType type;
        bool lost;
        bool quotes, images;
    };
    for (const Case& c :
         {Case{"/b/NEW.TXT", ctCreate, false, true, false},
          Case{"/b/x.xwqs", ctLastModificationTime, false, true, false}, Case{"/b/x.Srt", ctRemove, false, true, false},
          Case{"/i/a.jpg", ctAttributes, false, false, true}, Case{"/i/notes.txt.bak", ctCreate, false, false, true},
          Case{"/i/old.txt/picture", ctCreate, false, false, true},
          Case{"/i/a.jpg", ctLastAccessTime, false, false, false}, Case{"/i/a.jpg", ctLastTime, false, false, false},
          Case{"/b/x.txt", ctNone, false, false, false}, Case{"", ctNone, true, true, true}}) {
        ClearMarks();
        main->OxygenDirectorySpyChangeDirectory(nullptr, {c.name, c.type, c.lost});
        EXPECT_EQ(main->quotesChanged, c.quotes) << c.name << " " << c.type;
        EXPECT_EQ(main->imagesChanged, c.images) << c.name << " " << c.type;
    }
}

TEST_F(FolderWatchTest, TheImageAndBookFoldersAreWatchedOnlyWhileTheOptionIsChecked)
{
    const QString images = QString::fromStdString(folder / "VlmMedia/DefaultImages");
    const QString books = QString::fromStdString(folder / "VlmMedia/Books/Sayings");
    EXPECT_TRUE(main->OxygenDirectorySpy->Enabled());
    const QStringList watched = main->watchedFolders.split('\n');
    ASSERT_EQ(watched.size(), 2) << main->watchedFolders.toStdString();
    EXPECT_TRUE(watched[0].startsWith(images)) << watched[0].toStdString();
    EXPECT_TRUE(watched[1].startsWith(books)) << watched[1].toStdString();
    EXPECT_EQ(main->OxygenDirectorySpy->Directories(), main->watchedFolders);
    EXPECT_EQ(main->OxygenDirectorySpy->WatchedFolderCount(), 2);

    options->CheckboxWatchDirectoriesForChanges->setChecked(false);
    main->ApplyOptions();
    QCoreApplication::processEvents();
    EXPECT_FALSE(main->OxygenDirectorySpy->Enabled());
    EXPECT_EQ(main->OxygenDirectorySpy->WatchedFolderCount(), 0);
    ClearMarks();
    folder.Write("VlmMedia/Books/Sayings/more.txt", "Another saying\n");
    folder.Write("VlmMedia/DefaultImages/c.png", "");
    QCoreApplication::processEvents();
    EXPECT_FALSE(main->quotesChanged || main->imagesChanged);

    options->CheckboxWatchDirectoriesForChanges->setChecked(true);
    main->ApplyOptions();
    ASSERT_TRUE(WalkedAside());
    EXPECT_EQ(main->OxygenDirectorySpy->WatchedFolderCount(), 2);
}

TEST_F(FolderWatchTest, ABookFileMarksOnlyTheQuotesAndAPictureOnlyTheImages)
{
    ClearMarks();
    folder.Write("VlmMedia/Books/Sayings/NEW.TXT", "A new saying\n");
    Place("VlmMedia/Books/Sayings/later.srt", "");
    ASSERT_TRUE(ReportedAfterAllBefore(folder / "VlmMedia/Books/Sayings/later.srt"));
    EXPECT_TRUE(main->quotesChanged);
    EXPECT_FALSE(main->imagesChanged);

    ClearMarks();
    folder.Write("VlmMedia/DefaultImages/Holiday/beach.jpg", "");
    Place("VlmMedia/DefaultImages/Holiday/later.png", "");
    ASSERT_TRUE(ReportedAfterAllBefore(folder / "VlmMedia/DefaultImages/Holiday/later.png"));
    EXPECT_FALSE(main->quotesChanged);
    EXPECT_TRUE(main->imagesChanged);
    EXPECT_NE(std::find(reported.begin(), reported.end(), folder / "VlmMedia/DefaultImages/Holiday/beach.jpg"),
              reported.end());
}

TEST_F(FolderWatchTest, ReadingAPictureMarksNothing)
{
    ClearMarks();
    std::ifstream picture(folder / "VlmMedia/DefaultImages/a.jpg", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(picture)), {});
    picture.close();
    folder.Write("VlmMedia/DefaultImages/marker.txt", "");
    ASSERT_TRUE(ReportedAfterAllBefore(folder / "VlmMedia/DefaultImages/marker.txt"));
    EXPECT_FALSE(main->imagesChanged);
}

TEST_F(FolderWatchTest, APictureFolderThatGoesAndComesBackShowsItsNewPictures)
{
    std::filesystem::remove_all(folder / "VlmMedia/DefaultImages");
    ASSERT_TRUE(ReportedAfterAllBefore(folder / "VlmMedia/DefaultImages"));
    ApplyAndTakeTheRescan();
    EXPECT_EQ(main->defaultImages.entries.size(), 0u);

    reported.clear();
    folder.Write("VlmMedia/DefaultImages/Later/c.png", "");
    folder.Write("VlmMedia/DefaultImages/d.jpg", "");
    ASSERT_TRUE(ReportedAfterAllBefore("(lost)"));
    EXPECT_TRUE(main->imagesChanged);
    ApplyAndTakeTheRescan();
    ASSERT_EQ(main->defaultImages.entries.size(), 2u);
    EXPECT_EQ(main->defaultImages.entries[1]->fullPath, folder / "VlmMedia/DefaultImages/d.jpg");

    // Watched again: a further picture is seen.
    ClearMarks();
    folder.Write("VlmMedia/DefaultImages/Later/e.png", "");
    ASSERT_TRUE(ReportedAfterAllBefore(folder / "VlmMedia/DefaultImages/Later/e.png"));
    EXPECT_TRUE(main->imagesChanged);
}

TEST_F(FolderWatchTest, FiftyNewPicturesAreTakenInOnceAtTheNextBuild)
{
    ASSERT_EQ(main->defaultImages.entries.size(), 2u);
    ClearMarks();
    for (int i = 0; i < 50; ++i)
        folder.Write("VlmMedia/DefaultImages/new" + std::to_string(i) + ".png", "");
    ASSERT_TRUE(ReportedAfterAllBefore(folder / "VlmMedia/DefaultImages/new49.png"));
    // The handler only marks: nothing is rebuilt before the build.
    EXPECT_TRUE(main->imagesChanged);
    EXPECT_EQ(main->defaultImages.entries.size(), 2u);
    // The build that finds the marks begins a rescan and keeps to the whole list it had.
    const std::vector<ConfigEntry*> before = main->defaultImages.entries;
    main->ApplyFolderChanges();
    EXPECT_FALSE(main->imagesChanged);
    EXPECT_EQ(main->defaultImages.entries, before);
    ASSERT_TRUE(RescanFinished());
    EXPECT_EQ(main->defaultImages.entries, before);
    main->ApplyFolderChanges();
    EXPECT_EQ(main->defaultImages.entries.size(), 52u);
    EXPECT_FALSE(main->imagesChanged);
    EXPECT_FALSE(main->quotesChanged);
}

// Screens of one picture each: while the pictures are rescanned the screens keep to the whole
// list they had, each of its pictures once; the new list comes whole at a build's start, and the
// pass goes on over it: the pictures still to come, and the new one, before any repeats. The
// book's own pictures come with it.
TEST_F(FolderWatchTest, ScreensKeepToTheWholeListWhileItIsRescannedAndShowEachPictureOnce)
{
    // The changes are marked here, so that no report coming late starts a rescan of its own.
    options->CheckboxWatchDirectoriesForChanges->setChecked(false);
    folder.Write("VlmMedia/DefaultImages/c.jpg", "");
    folder.Write("VlmMedia/DefaultImages/d.png", "");
    main->imagesChanged = true;
    ApplyAndTakeTheRescan();
    ASSERT_EQ(main->defaultImages.entries.size(), 4u);
    options->RadioGroupShowQuote->setCurrentIndex(2);
    options->acNumberEditImageItemsMin->setValue(1);
    options->acNumberEditImageItemsMax->setValue(1);
    options->acCheckBoxImageCellFill->setChecked(false);
    options->ComboBoxImageCellImageDir->setCurrentIndex(3); // the default pictures only
    options->imageFoldersChanged = false;
    main->ApplyOptions();
    main->TimerScreenAdvance.stop();
    std::vector<std::string> shown;
    const auto build = [&] {
        if (main->relayoutPending)
            main->Relayout(); // also builds
        else
            main->BuildScreen();
        std::string picture;
        for (TSBaseFrame* cell : main->cells.frames)
            if (auto* image = dynamic_cast<TImageFrame*>(cell))
                picture = image->fileName;
        shown.push_back(picture);
    };
    build();
    build();
    folder.Write("VlmMedia/DefaultImages/e.png", "");
    folder.Write("VlmMedia/Books/Sayings/own.png", "");
    main->imagesChanged = true;
    const std::vector<ConfigEntry*> before = main->defaultImages.entries;
    build(); // begins the rescan
    ASSERT_TRUE(RescanFinished());
    EXPECT_EQ(main->defaultImages.entries, before);
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), 3u);

    build(); // takes the new lists
    EXPECT_EQ(main->defaultImages.entries.size(), 5u);
    EXPECT_TRUE(std::is_sorted(main->defaultImages.entries.begin(), main->defaultImages.entries.end(),
                               [](const ConfigEntry* a, const ConfigEntry* b) { return a->fullPath < b->fullPath; }));
    ASSERT_EQ(main->books.entries.size(), 1u);
    EXPECT_EQ(main->books.entries[0]->GetImageCount(), 1);
    build();
    const std::set<std::string> pass(shown.begin(), shown.end());
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(pass.size(), 5u);
    EXPECT_EQ(pass.count(folder / "VlmMedia/DefaultImages/e.png"), 1u);
    // Then a new pass over all five.
    for (int i = 0; i < 5; ++i)
        build();
    EXPECT_EQ(std::set<std::string>(shown.end() - 5, shown.end()).size(), 5u);
    EXPECT_TRUE(boxes.requests.empty());
}

} // namespace
