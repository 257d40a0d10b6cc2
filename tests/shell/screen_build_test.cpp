// Screens built by the real main window (offscreen, in a window) over picture folders of its own,
// twelve picture cells a screen on a grid of 4 x 3 cells that are not merged: a build walks no
// folder while each list's folder scripts still run once a build; the first n picture cells over
// n pictures are n different ones, also across rescans and builds thrown away; a picture deleted
// before its screen gives no cell.
#include "collections/folder_listing.h"
#include "platform/folder_watcher.h"
#include "screen/image_frame.h"
#include "tests/shell/main_forms_fixture.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kCellsPerScreen = 12;

class ScreenBuildTest : public MainFormsFixture
{
protected:
    // Starts the program over the pictures written so far (and one book at the root of the book
    // folders, which has no pictures of its own), with the folder watch off: the tests say when
    // something changed, as the watch would.
    void Start()
    {
        folder.Write("VlmMedia/Books/sayings.txt", "First saying\nSecond saying\n");
        MakeForms({"/window"});
        main->StartUp();
        main->TimerStuff.stop();
        main->TimerScreenAdvance.stop();
        options->CheckboxWatchDirectoriesForChanges->setChecked(false);
        options->RadioGroupShowQuote->setCurrentIndex(2);
        options->acCheckGroupBoxDateMessages->setChecked(false);
        options->acNumberEditImageItemsMin->setValue(kCellsPerScreen);
        options->acNumberEditImageItemsMax->setValue(kCellsPerScreen);
        options->GroupBoxMonitorSplitting->setChecked(true);
        options->NumberEditSplitColumns->setValue(4);
        options->NumberEditSplitRows->setValue(3);
        options->acCheckBoxDontMergeCells->setChecked(true);
        options->acNumberEditImageMinXCells->setValue(10);
        options->acNumberEditImageMinYCells->setValue(10);
        options->acNumberEditImageMinHorizVertRatioPercent->setValue(10);
        options->acNumberEditImageMaxHorizVertRatioPercent->setValue(1000);
        options->imageFoldersChanged = false;
        main->ApplyOptions();
        main->TimerScreenAdvance.stop();
    }

    // One screen, as the advance timer builds it; the pictures of its cells.
    std::vector<std::string> Build()
    {
        if (main->relayoutPending)
            main->Relayout(); // also builds
        else
            main->BuildScreen();
        std::vector<std::string> pictures;
        for (TSBaseFrame* cell : main->cells.frames)
            if (auto* image = dynamic_cast<TImageFrame*>(cell))
                pictures.push_back(image->fileName);
        return pictures;
    }

    std::string Picture(int number) { return "VlmMedia/DefaultImages/p" + std::to_string(number) + ".png"; }

    // A build thrown away (as N does) once three of its pictures stand, after it has begun a
    // rescan for a picture added; the next build takes that rescan. Over 100 pictures, the first
    // 101 cells shown are 101 different pictures: those of the build thrown away come back in
    // their pass, although the rescan changed the list under them.
    void ExpectPicturesOfABuildThrownAwayToComeBack(const std::function<void()>& notePictureAdded)
    {
        for (int p = 0; p < 100; ++p)
            folder.Write(Picture(p), "");
        Start();
        std::vector<std::string> shown = Build();
        folder.Write(Picture(100), "");
        notePictureAdded();
        QTimer keyN;
        keyN.setInterval(0);
        QObject::connect(&keyN, &QTimer::timeout, [&] {
            if (main->buildingScreen && main->imagesInUse.Pairs().size() >= 3)
                main->RequestRelayout();
        });
        keyN.start();
        main->BuildScreen();
        keyN.stop();
        ASSERT_GE(main->imagesInUse.Pairs().size(), 3u);
        ASSERT_TRUE(main->relayoutPending);
        ASSERT_TRUE(RescanFinished());
        while (shown.size() < 101) {
            const std::vector<std::string> pictures = Build(); // the first takes the rescan
            ASSERT_EQ(pictures.size(), std::size_t(kCellsPerScreen));
            shown.insert(shown.end(), pictures.begin(), pictures.end());
        }
        EXPECT_EQ(main->defaultImages.entries.size(), 101u);
        shown.resize(101);
        EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), 101u);
    }

    // The lines that a counting script has added to its file.
    static int RunsOf(const std::string& file)
    {
        std::ifstream in(file);
        return int(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
    }
};

} // namespace

// However large the library, a build reads no folder: the folder scripts were found by the
// list's scan. Each build still runs them once.
TEST_F(ScreenBuildTest, ABuildWalksNoFolderAndTheScriptsStillRunOnceABuild)
{
    const std::string runs = folder / "runs";
    for (int album = 0; album < 3; ++album)
        for (int p = 0; p < 10; ++p)
            folder.Write("VlmMedia/DefaultImages/album" + std::to_string(album) + "/p" + std::to_string(p) + ".png",
                         "");
    folder.Write("VlmMedia/DefaultImages/album1/runimages.dat", "$$$appcap sh -c \"echo x >> '" + runs + "'\"\n");
    Start();
    for (int screen = 1; screen <= 3; ++screen) {
        const std::uint64_t listed = vl::collections::FoldersListed();
        EXPECT_EQ(Build().size(), std::size_t(kCellsPerScreen)) << screen;
        EXPECT_EQ(vl::collections::FoldersListed(), listed) << "screen " << screen << " walked the tree";
        EXPECT_EQ(RunsOf(runs), screen);
    }
    EXPECT_TRUE(boxes.requests.empty());
}

// 100 pictures, twelve a screen: the first 100 cells show every picture once, although the list
// was rescanned before every screen (as the folder watch has it rescanned for a file touched),
// and a picture added on the way joins the pass.
TEST_F(ScreenBuildTest, TheFirstNCellsOverNPicturesAreNDifferentPicturesAcrossRescans)
{
    for (int p = 0; p < 100; ++p)
        folder.Write(Picture(p), "");
    Start();
    std::vector<std::string> shown;
    for (int screen = 0; shown.size() < 101; ++screen) {
        if (screen == 4)
            folder.Write(Picture(100), "");
        main->imagesChanged = true;
        const std::vector<std::string> pictures = Build(); // takes the last rescan, begins the next
        ASSERT_EQ(pictures.size(), std::size_t(kCellsPerScreen)) << screen;
        shown.insert(shown.end(), pictures.begin(), pictures.end());
        ASSERT_TRUE(RescanFinished());
    }
    shown.resize(101);
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), 101u);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), folder / Picture(100)), 1);
}

TEST_F(ScreenBuildTest, PicturesOfABuildThrownAwayComeBackAfterAWholeRescan)
{
    ExpectPicturesOfABuildThrownAwayToComeBack([&] { main->imagesChanged = true; });
}

TEST_F(ScreenBuildTest, PicturesOfABuildThrownAwayComeBackAfterARescanWhereTheWatchSawTheChange)
{
    ExpectPicturesOfABuildThrownAwayToComeBack([&] {
        main->OxygenDirectorySpyChangeDirectory(nullptr,
                                                {QString::fromStdString(folder / Picture(100)), ctCreate, false});
    });
}

// Pictures deleted after the list was scanned (no rescan has taken them out yet) are passed over
// when picked: no cell shows a file that is gone, and the screens stay full.
TEST_F(ScreenBuildTest, APictureDeletedBeforeItsScreenGivesNoCell)
{
    for (int p = 0; p < 40; ++p)
        folder.Write(Picture(p), "");
    Start();
    ASSERT_EQ(Build().size(), std::size_t(kCellsPerScreen));
    std::set<std::string> deleted;
    for (int p = 0; p < 40; p += 2) {
        std::filesystem::remove(folder / Picture(p));
        deleted.insert(folder / Picture(p));
    }
    ASSERT_EQ(main->defaultImages.entries.size(), 40u);
    for (int screen = 0; screen < 4; ++screen) {
        const std::vector<std::string> pictures = Build();
        EXPECT_EQ(pictures.size(), std::size_t(kCellsPerScreen)) << screen;
        for (const std::string& picture : pictures)
            EXPECT_EQ(deleted.count(picture), 0u) << "screen " << screen << " shows the deleted " << picture;
    }
}
