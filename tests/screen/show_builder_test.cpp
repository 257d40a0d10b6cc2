// The show builder with fake cells on the two monitors of an offscreen screens file
// (two_screens.json: 1920 x 1080 and 1280 x 1024 side by side).
#include "tests/screen/fake_show_host.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_seed.h"
#include "utility/zk_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

struct Counts
{
    int quotes = 0, dates = 0, images = 0;
};

Counts CountCells(const CellLists& cells)
{
    Counts counts;
    for (TSBaseFrame* cell : cells.frames) {
        if (dynamic_cast<TDateFrame*>(cell))
            ++counts.dates;
        else if (dynamic_cast<TQuoteFrame*>(cell))
            ++counts.quotes;
        else if (dynamic_cast<TImageFrame*>(cell))
            ++counts.images;
    }
    return counts;
}

std::vector<int> Sorted(std::vector<int> values)
{
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

void ExpectNoOverlapAndAllShown(const CellLists& cells)
{
    for (std::size_t i = 0; i < cells.frames.size(); ++i) {
        EXPECT_FALSE(cells.frames[i]->isHidden()) << i;
        for (std::size_t j = i + 1; j < cells.frames.size(); ++j)
            EXPECT_FALSE(cells.frames[i]->geometry().intersects(cells.frames[j]->geometry())) << i << " " << j;
    }
}

// A rig on the platform's screens with one book and five default pictures.
struct BuilderRig : ShowRig
{
    BuilderRig()
    {
        vl::test::SeedRandomForTest(1234);
        host.UsePlatformScreens();
        host.AddBook({"First saying", "Second saying", "Third saying"});
        host.AddDefaultImages(5);
        Relayout();
    }
};

} // namespace

TEST(ShowBuilder, FillsBothMonitorsOfTheScreensFile)
{
    BuilderRig rig;
    ASSERT_EQ(rig.host.screens.size(), 2u);
    EXPECT_EQ(rig.host.desktop, vl::Rect::FromSize(0, 0, 3200, 1080));
    rig.builder.BuildScreen();
    const Counts counts = CountCells(rig.cells);
    EXPECT_EQ(counts.quotes, 1);
    EXPECT_EQ(counts.dates, 0);
    EXPECT_GE(counts.images, 6);
    EXPECT_LE(counts.images, 99);
    ExpectNoOverlapAndAllShown(rig.cells);
    // Five pictures: the first five image cells show each once; only then do they repeat.
    std::vector<std::string> files;
    for (TSBaseFrame* cell : rig.cells.frames)
        if (auto* image = dynamic_cast<TImageFrame*>(cell))
            files.push_back(image->fileName);
    EXPECT_EQ(std::set<std::string>(files.begin(), files.begin() + 5).size(), 5u);
    EXPECT_FALSE(rig.host.building);
    EXPECT_TRUE(rig.host.advanceArmed);
    EXPECT_TRUE(rig.images.Pairs().empty());
    EXPECT_EQ(rig.host.log.back(), "Total Frames Drawn on Current Screen: " + std::to_string(rig.cells.frames.size()));

    // The next screen replaces this one: its cells are deleted after the reveal.
    const std::size_t firstScreen = rig.cells.frames.size();
    rig.builder.BuildScreen();
    EXPECT_TRUE(rig.cells.oldFrames.empty());
    EXPECT_EQ(std::count_if(rig.host.events.events.begin(), rig.host.events.events.end(),
                            [](const std::string& e) { return e.rfind("delete ", 0) == 0; }),
              long(firstScreen));
}

TEST(ShowBuilder, AnAwayTextMakesExactlyOneQuoteCell)
{
    BuilderRig rig;
    rig.host.show.showQuote = 2; // "Never"
    rig.host.show.dateMessages = true;
    rig.host.show.datesMin = 1;
    rig.host.show.datesMax = 2;
    rig.host.show.hideDateOnQuickMessage = true;
    rig.host.customTexts = {"%H:%M", "%A"};
    rig.host.away = "  back at five \r\n";
    std::vector<std::string> scripted;
    rig.host.onMetaQuote = [&](std::string& text, BookStore*&, ConfigEntryBook*&, ZkVMonitor*) {
        scripted.push_back(text);
    };
    rig.builder.BuildScreen();
    const Counts counts = CountCells(rig.cells);
    EXPECT_EQ(counts.quotes, 1);
    EXPECT_EQ(counts.dates, 0);
    EXPECT_EQ(scripted, (std::vector<std::string>{"back at five"}));
    for (TSBaseFrame* cell : rig.cells.frames) {
        if (auto* quote = dynamic_cast<TQuoteFrame*>(cell)) {
            EXPECT_EQ(quote->sourceText, "back at five");
        }
    }

    // Without the away text "Never" means no quote; the date cells come back.
    rig.host.away.clear();
    rig.host.show.overrideEnabled = false;
    rig.builder.BuildScreen();
    EXPECT_EQ(CountCells(rig.cells).quotes, 0);
    EXPECT_GE(CountCells(rig.cells).dates, 1);
}

TEST(ShowBuilder, DateCellsEndWhenTheTextsRunOut)
{
    BuilderRig rig;
    rig.host.show.datesMin = 3;
    rig.host.show.datesMax = 3;
    rig.host.customTexts = {"%H:%M", "%A"};
    rig.builder.BuildScreen();
    EXPECT_EQ(CountCells(rig.cells).dates, 2);
    std::set<std::string> texts;
    for (TSBaseFrame* cell : rig.cells.frames)
        if (auto* date = dynamic_cast<TDateFrame*>(cell))
            texts.insert(date->sourceText);
    EXPECT_EQ(texts, (std::set<std::string>{"%H:%M", "%A"}));
}

TEST(ShowBuilder, ARelayoutDuringTheBuildRevealsNothing)
{
    BuilderRig rig;
    rig.builder.BuildScreen();
    ASSERT_FALSE(rig.cells.frames.empty());
    // The relayout request arrives while the next build lets messages run.
    const int pumpsBefore = rig.host.pumps;
    rig.host.onPump = [&](int pump) {
        if (pump == pumpsBefore + 3)
            rig.host.abort = true;
    };
    rig.host.events.events.clear();
    rig.builder.BuildScreen();
    EXPECT_TRUE(rig.cells.oldFrames.empty()); // the screen on display went
    for (TSBaseFrame* cell : rig.cells.frames)
        EXPECT_TRUE(cell->isHidden());
    for (const std::string& event : rig.host.events.events)
        EXPECT_NE(event.rfind("show", 0), 0u) << event;
    EXPECT_FALSE(rig.host.building);
    EXPECT_FALSE(rig.host.abort);
    EXPECT_FALSE(rig.host.advanceArmed);
}

TEST(ShowBuilder, NeverLeavesTheBuildFlagSet)
{
    BuilderRig rig;
    // A picture that fails to load: the cell is shown with its background and the build ends.
    rig.host.prepareImageCell = [](FakeImageCell& cell) { cell.failToLoad = true; };
    rig.builder.BuildScreen();
    EXPECT_FALSE(rig.host.building);
    EXPECT_GE(CountCells(rig.cells).images, 1);
    ExpectNoOverlapAndAllShown(rig.cells);

    // A script that throws: the exception goes on to the event loop, but the build is over and
    // the show keeps advancing.
    rig.host.onMetaQuote = [](std::string&, BookStore*&, ConfigEntryBook*&, ZkVMonitor*) {
        throw std::runtime_error("script failed");
    };
    EXPECT_THROW(rig.builder.BuildScreen(), std::runtime_error);
    EXPECT_FALSE(rig.host.building);
    EXPECT_TRUE(rig.host.advanceArmed);
}

TEST(ShowBuilder, ARescanDuringTheBuildNeverReachesFreedBooksOrPictures)
{
    BuilderRig rig;
    rig.host.books.ClearEntries();
    rig.host.AddBook({"Old book"}, 3);
    rig.host.show.imageDirMode = 0; // the book's own pictures
    // A script rescans the books and hands the old (now freed) book back; the default pictures
    // are rebuilt while messages run.
    int calls = 0;
    rig.host.onMetaQuote = [&](std::string&, BookStore*&, ConfigEntryBook*&, ZkVMonitor*) {
        if (++calls > 1)
            return;
        rig.host.books.ClearEntries();
        rig.host.AddBook({"New book"}, 2);
    };
    rig.host.onPump = [&](int pump) {
        if (pump == 2) {
            rig.host.defaultImages.ClearEntries();
            rig.host.AddDefaultImages(2);
        }
    };
    rig.builder.BuildScreen();
    EXPECT_FALSE(rig.host.building);
    for (TSBaseFrame* cell : rig.cells.frames) {
        if (auto* image = dynamic_cast<TImageFrame*>(cell)) {
            EXPECT_NE(image->fileName.rfind("/Old book/", 0), 0u) << image->fileName;
        }
    }

    // An abandoned build leaves its book pictures in use; the books are rescanned before the next
    // build, which must not give them back to the freed list.
    rig.host.onMetaQuote = nullptr;
    rig.host.onPump = [&](int pump) {
        if (rig.images.Pairs().size() >= 2 && pump > 0)
            rig.host.abort = true;
    };
    rig.builder.BuildScreen();
    ASSERT_FALSE(rig.images.Pairs().empty());
    rig.host.onPump = nullptr;
    rig.host.books.ClearEntries();
    rig.host.AddBook({"Newest book"}, 4);
    rig.builder.BuildScreen();
    EXPECT_FALSE(rig.host.building);
    EXPECT_GE(CountCells(rig.cells).images, 1);
}

TEST(ShowBuilder, RevealLoadsAndShowsInTheOptionsOrder)
{
    for (const bool preload : {false, true}) {
        BuilderRig rig;
        rig.host.show.showQuote = 2;
        rig.host.show.imagesMin = rig.host.show.imagesMax = 3;
        rig.host.show.imageFill = false;
        rig.host.show.preloadPanelsFirst = preload;
        rig.host.show.keepMovieStillClose = true;
        rig.host.show.movieFrameCloseness = 60;
        rig.host.prepareImageCell = [](FakeImageCell& cell) { cell.movieFrameShown = cell.number == 0 ? 500 : -1; };
        rig.builder.BuildScreen();
        ASSERT_EQ(rig.cells.frames.size(), 3u);
        std::vector<std::string> order;
        for (const std::string& e : rig.host.events.events)
            if (e.rfind("load", 0) == 0 || e.rfind("show", 0) == 0)
                order.push_back(e);
        const std::vector<std::string> expected =
            preload ? std::vector<std::string>{"load 0", "load 1", "load 2", "show 0", "show 1", "show 2"}
                    : std::vector<std::string>{"load 0", "show 0", "load 1", "show 1", "load 2", "show 2"};
        EXPECT_EQ(order, expected);
        // The first movie shows frame 500: the next asks near it, each further one 60 on.
        std::vector<int> hints;
        for (TSBaseFrame* cell : rig.cells.frames)
            hints.push_back(static_cast<FakeImageCell*>(cell)->hints.at(0));
        EXPECT_EQ(hints, (std::vector<int>{-1, 560, 620}));
    }
}

TEST(ShowBuilder, EachPictureOnceEveryThreeScreens)
{
    BuilderRig rig;
    rig.host.defaultImages.ClearEntries();
    rig.host.AddDefaultImages(3);
    rig.host.show.showQuote = 2;
    rig.host.show.imagesMin = rig.host.show.imagesMax = 1;
    for (int pass = 0; pass < 3; ++pass) {
        std::set<std::string> shown;
        for (int screen = 0; screen < 3; ++screen) {
            rig.builder.BuildScreen();
            ASSERT_EQ(rig.cells.frames.size(), 1u);
            shown.insert(static_cast<TImageFrame*>(rig.cells.frames[0])->fileName);
        }
        EXPECT_EQ(shown.size(), 3u) << "pass " << pass;
    }
}

// Nine picture cells a screen over twenty pictures, where a layout attempt that picks a merged
// region cannot place all nine and is thrown away: every pass still shows every picture once,
// so that no picture is ever shown twice more often than another.
TEST(ShowBuilder, AttemptsThrownAwayLoseNoPictureFromItsPass)
{
    BuilderRig rig;
    rig.host.defaultImages.ClearEntries();
    rig.host.AddDefaultImages(20);
    rig.host.show.showQuote = 2;
    rig.host.show.imagesMin = rig.host.show.imagesMax = 9;
    rig.host.show.image.spanMonitors = false;
    std::map<std::string, int> shown;
    std::size_t cellsMade = 0, cellsShown = 0;
    for (int screen = 0; screen < 30; ++screen) {
        rig.builder.BuildScreen();
        for (TSBaseFrame* cell : rig.cells.frames)
            ++shown[static_cast<TImageFrame*>(cell)->fileName];
        cellsShown += rig.cells.frames.size();
        cellsMade = rig.host.made.size();
        int fewest = shown.size() < 20 ? 0 : 1 << 30, most = 0;
        for (const auto& [picture, times] : shown) {
            fewest = std::min(fewest, times);
            most = std::max(most, times);
        }
        ASSERT_LE(most - fewest, 1) << "screen " << screen;
    }
    EXPECT_GT(cellsMade, cellsShown); // attempts were thrown away
}

TEST(ShowBuilder, ARepeatedSinglePictureAndTheCellSettings)
{
    BuilderRig rig;
    rig.host.show.repeatSingleImage = true;
    rig.host.show.cropSizing = 3;
    rig.host.show.rescaleMemoryMode = 0;
    rig.builder.BuildScreen();
    std::set<std::string> files;
    for (TSBaseFrame* cell : rig.cells.frames)
        if (auto* image = dynamic_cast<TImageFrame*>(cell)) {
            files.insert(image->fileName);
            EXPECT_EQ(image->shrinkLimitPercent, 50);
            EXPECT_FALSE(image->resampleToView);
            EXPECT_TRUE(image->cropEnabled);
        }
    EXPECT_GE(CountCells(rig.cells).images, 2);
    EXPECT_EQ(files.size(), 1u);
}

TEST(ShowBuilder, PreviewImagesAreAtLeastThirtyPixels)
{
    ShowRig rig;
    vl::test::SeedRandomForTest(99);
    rig.host.preview = true;
    rig.host.client = vl::Rect::FromSize(0, 0, 192, 108); // a scale of 0.1
    rig.host.layoutOptions.splitColumns = 6;
    rig.host.layoutOptions.splitRows = 6; // cells of 32 x 18 pixels
    rig.host.show.showQuote = 2;
    rig.host.AddDefaultImages(50);
    rig.Relayout();
    rig.builder.BuildScreen();
    ASSERT_FALSE(rig.cells.frames.empty());
    for (TSBaseFrame* cell : rig.cells.frames) {
        EXPECT_GE(cell->width(), 30);
        EXPECT_GE(cell->height(), 30);
    }
}

TEST(ShowBuilder, CropSizingAndRatioTables)
{
    const int sizing[] = {100, 0, 75, 50, 25, 10, 5, -1, -1};
    for (int item = 0; item < 9; ++item)
        EXPECT_EQ(ShowBuilder::CropSizingPercent(item), sizing[item]) << item;

    struct Case
    {
        int mode, min, max, newMin, newMax;
    };
    const Case cases[] = {
        {0, 100, 600, 100, 600}, {1, 150, 80, 100, 150}, {1, 50, 600, 50, 900},  {2, 100, 300, 50, 450},
        {2, 100, 120, 100, 180}, {2, 100, 1, 100, 1},    {3, 100, 600, 0, 9999},
    };
    for (const Case& c : cases) {
        int min = c.min, max = c.max;
        ShowBuilder::ApplyCropRatioRule(c.mode, min, max);
        EXPECT_EQ(min, c.newMin) << c.mode << " " << c.min << " " << c.max;
        EXPECT_EQ(max, c.newMax) << c.mode << " " << c.min << " " << c.max;
    }
}

TEST(ShowBuilder, ImageModeOneTakesTheFirstPictureFromTheBook)
{
    BuilderRig rig;
    rig.host.books.ClearEntries();
    rig.host.AddBook({"Book"}, 4);
    rig.host.show.imageDirMode = 1;
    for (int screen = 0; screen < 6; ++screen) {
        rig.builder.BuildScreen();
        std::vector<std::string> files;
        for (TSBaseFrame* cell : rig.cells.frames)
            if (auto* image = dynamic_cast<TImageFrame*>(cell))
                files.push_back(image->fileName);
        ASSERT_GE(files.size(), 2u) << screen;
        EXPECT_EQ(files[0].rfind("/Book/", 0), 0u) << screen << ": " << files[0];
        for (std::size_t k = 1; k < files.size(); ++k)
            EXPECT_EQ(files[k].rfind("/pics/", 0), 0u) << screen << ": " << files[k];
    }
}

TEST(ShowBuilder, AtLeastOneFullScreenPictureCoversAWholeMonitor)
{
    BuilderRig rig;
    rig.host.show.showQuote = 2;
    rig.host.show.atLeastOneFullScreen = true;
    const std::vector<QRect> monitors = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    // Without the option a whole monitor comes first in a few screens of a hundred.
    for (int screen = 0; screen < 8; ++screen) {
        rig.builder.BuildScreen();
        int whole = 0;
        for (TSBaseFrame* cell : rig.cells.frames)
            whole += std::count(monitors.begin(), monitors.end(), cell->geometry()) != 0 ? 1 : 0;
        EXPECT_EQ(whole, 1) << screen;
    }
}

TEST(ShowBuilder, WindowLimitsScaleWidthsAcrossAndHeightsDown)
{
    ShowRig rig;
    vl::test::SeedRandomForTest(5);
    rig.host.windowed = true;
    rig.host.client = vl::Rect::FromSize(0, 0, 960, 270); // scales 0.5 across, 0.25 down
    rig.host.show.showQuote = 2;
    rig.host.show.cellFixups = false;
    // Cells of 320 x 90. Scaled, the limits ask for 500 to 1000 across and 100 to 200 down: only
    // blocks two or three cells wide and two tall fit; with the scales swapped no block would.
    rig.host.show.image.minWidth = 1000;
    rig.host.show.image.maxWidth = 2000;
    rig.host.show.image.minHeight = 400;
    rig.host.show.image.maxHeight = 800;
    rig.host.AddDefaultImages(20);
    rig.Relayout();
    for (int screen = 0; screen < 4; ++screen) {
        rig.builder.BuildScreen();
        ASSERT_FALSE(rig.cells.frames.empty());
        for (TSBaseFrame* cell : rig.cells.frames) {
            EXPECT_EQ(cell->height(), 180) << screen;
            EXPECT_GE(cell->width(), 640) << screen;
        }
    }
}

TEST(ShowBuilder, AMonitorSmallerThanItsMarginsTakesNoPictures)
{
    ShowRig rig;
    vl::test::SeedRandomForTest(3);
    rig.host.screens = {vl::Rect::FromSize(0, 0, 1920, 300)};
    rig.host.desktop = rig.host.client = rig.host.screens[0];
    rig.host.layoutOptions.margins = true;
    rig.host.layoutOptions.marginY = 200;
    rig.host.show.showQuote = 2;
    rig.host.AddDefaultImages(50);
    rig.Relayout();
    rig.builder.BuildScreen();
    EXPECT_TRUE(rig.cells.frames.empty());
    // Every picture is still to be shown.
    EXPECT_EQ(Sorted(rig.host.defaultImages.shuffleBag).size(), 50u);
}

// A picture that cannot be shown when its cell loads (gone since it was picked, or no picture at
// all) leaves its cell empty, and the log names it as it names any content that failed.
TEST(ShowBuilder, APictureThatFailsWhenItsCellLoadsIsLogged)
{
    BuilderRig rig;
    vl::test::TempFolder folder;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const std::string good = folder / "good.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(good)));
    const std::string words = folder.Write("words.png", "not a picture");
    const std::string gone = folder / "gone.png"; // picked as if still there
    rig.host.defaultImages.ClearEntries();
    for (const std::string& path : {good, words, gone})
        rig.host.defaultImages.entries.push_back(new ConfigEntry(path, ""));
    rig.host.show.showQuote = 2;
    rig.host.show.imagesMin = rig.host.show.imagesMax = 3;
    rig.host.prepareImageCell = [](FakeImageCell& cell) { cell.loadForReal = true; };
    rig.builder.BuildScreen();
    ASSERT_EQ(CountCells(rig.cells).images, 3);
    const auto logged = [&](const std::string& line) {
        return std::count(rig.host.log.begin(), rig.host.log.end(), line);
    };
    EXPECT_EQ(logged("Cell content failed to load: " + words), 1);
    EXPECT_EQ(logged("Cell content failed to load: " + gone), 1);
    EXPECT_EQ(logged("Cell content failed to load: " + good), 0);
    for (TSBaseFrame* cell : rig.cells.frames) {
        const auto* image = static_cast<TImageFrame*>(cell);
        EXPECT_EQ(image->HeldPixels().isNull(), image->fileName != good) << image->fileName;
    }
}
