// The image cell on the offscreen platform: loading through the cell interface, both fit modes,
// both memory modes, reduced-scale decoding against a full decode, movie hints, the caption and
// broken files.
#include "screen/image_frame.h"
#include "screen/picture_source.h"
#include "tests/screen/picture_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_seed.h"
#include "utility/zk_random.h"

#include <QImageReader>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

using vl::test::CellOptions;
using vl::test::ShowPicture;
using vl::test::Stage;
using vl::test::TempFolder;

namespace {

int Brightness(QRgb p)
{
    return qRed(p) + qGreen(p) + qBlue(p);
}

} // namespace

TEST(ImageCell, FitEntireImageCentresBetweenBandsInBothMemoryModes)
{
    // 400 x 300 in a 202 x 202 cell (a 200 x 200 view): 200 x 150 between bands of 25.
    TempFolder folder;
    ASSERT_TRUE(vl::test::WritePicture(vl::test::MarkedPicture(400, 300), folder / "p.png", "png"));
    Stage stage;
    QImage shots[2];
    for (bool resample : {false, true}) {
        auto cell = ShowPicture(stage, folder / "p.png", QRect(0, 0, 202, 202),
                                {.crop = true, .resample = resample, .filterItem = 0, .shrink = 50, .goal = 1});
        EXPECT_EQ(cell->PictureSize(), QSize(400, 300));
        EXPECT_FALSE(cell->contentAssigned);
        const QImage shot = stage.Shot(*cell);
        EXPECT_EQ(Brightness(shot.pixel(100, 1 + 24)), 0) << "band above, resample " << resample;
        EXPECT_EQ(Brightness(shot.pixel(100, 1 + 200 - 25)), 0) << "band below";
        EXPECT_EQ(shot.pixel(1 + 20, 1 + 25 + 100), qRgb(220, 0, 0));
        EXPECT_EQ(shot.pixel(1 + 180, 1 + 25 + 100), qRgb(0, 0, 220));
        EXPECT_EQ(shot.pixel(1 + 100, 1 + 26), qRgb(0, 200, 0));
        shots[resample] = shot;
        if (resample) { // only the shown part stays
            EXPECT_EQ(cell->HeldPixels().size(), QSize(200, 150));
        }
    }
    EXPECT_EQ(shots[0], shots[1]);
}

TEST(ImageCell, StretchFillsTheViewExactly)
{
    TempFolder folder;
    ASSERT_TRUE(vl::test::WritePicture(vl::test::MarkedPicture(400, 100), folder / "wide.bmp", "bmp"));
    Stage stage;
    for (bool resample : {false, true}) {
        auto cell = ShowPicture(stage, folder / "wide.bmp", QRect(10, 10, 152, 302),
                                {.crop = false, .resample = resample, .filterItem = 0});
        const QImage shot = stage.Shot(*cell);
        EXPECT_EQ(shot.pixel(1, 1), qRgb(0, 200, 0)) << resample; // the top bar reaches the corner
        EXPECT_EQ(shot.pixel(1, 300), qRgb(220, 0, 0));           // bottom left
        EXPECT_EQ(shot.pixel(150, 300), qRgb(0, 0, 220));         // bottom right
        EXPECT_EQ(Brightness(shot.pixel(0, 0)), 0);               // the 1-pixel margin
        if (resample) {
            EXPECT_EQ(cell->HeldPixels().size(), QSize(150, 300));
        }
    }
}

TEST(ImageCell, ThinPicturesStretchedToTheCellKeepNoMoreThanItShows)
{
    // A column and a row of 4096 pixels stretched to a 40 x 30 view: the long side is halved to
    // at most four times what the view shows, the short one enlarged, and the cell shows what
    // resampling the whole picture to the view shows.
    TempFolder folder;
    Stage stage;
    for (QSize shape : {QSize(1, 4096), QSize(4096, 1)}) {
        const QImage picture = vl::test::SmoothPicture(shape.width(), shape.height());
        ASSERT_TRUE(vl::test::WritePicture(picture, folder / "thin.png", "png"));
        QImage reference(40, 30, QImage::Format_RGB32);
        Resample({picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine()},
                 {0, 0, double(shape.width()), double(shape.height())},
                 {reference.bits(), reference.width(), reference.height(), reference.bytesPerLine()},
                 ResampleFilter::Bell);
        for (bool resample : {false, true}) {
            auto cell = ShowPicture(stage, folder / "thin.png", QRect(0, 0, 42, 32),
                                    {.crop = false, .resample = resample, .filterItem = 3});
            const QSize held = cell->HeldPixels().size();
            if (resample) {
                EXPECT_EQ(held, QSize(40, 30));
            } else {
                EXPECT_LE(held.width(), shape.width() == 1 ? 1 : 4 * 40) << shape.width();
                EXPECT_LE(held.height(), shape.height() == 1 ? 1 : 4 * 30) << shape.width();
            }
            EXPECT_LT(vl::test::MeanDifference(stage.Shot(*cell).copy(1, 1, 40, 30), reference), 2.0)
                << shape.width() << " resample " << resample;
        }
    }
}

TEST(ImageCell, CoveringCropPansWithinTheOverflow)
{
    TempFolder folder;
    ASSERT_TRUE(vl::test::WritePicture(vl::test::MarkedPicture(400, 300), folder / "p.png", "png"));
    Stage stage;
    vl::test::SeedRandomForTest(5);
    for (int i = 0; i < 5; ++i) {
        auto cell = ShowPicture(stage, folder / "p.png", QRect(0, 0, 202, 202), {.shrink = 50, .goal = 0});
        // 266 x 200 on screen: a pan of 0 to 65 pixels, no bands.
        EXPECT_GE(cell->ViewPlacement().x.offset, 0);
        EXPECT_LE(cell->ViewPlacement().x.offset, 65);
        EXPECT_EQ(cell->HeldPixels().size(), QSize(200, 200));
        const QImage shot = stage.Shot(*cell);
        EXPECT_NE(Brightness(shot.pixel(1, 200)), 0);
        EXPECT_NE(Brightness(shot.pixel(200, 200)), 0);
    }
}

TEST(ImageCell, ReducedScaleDecodingShowsWhatAFullDecodeAndZoomShow)
{
    TempFolder folder;
    const std::string path = folder / "smooth.jpg";
    ASSERT_TRUE(vl::test::WritePicture(vl::test::SmoothPicture(2400, 1600), path, "jpeg"));
    Stage stage;
    // 2400 x 1600 into a 300 x 200 view: a zoom of 12.5 %, which libjpeg decodes at an eighth.
    auto cell = ShowPicture(stage, path, QRect(0, 0, 302, 202), {.filterItem = 3, .shrink = 0, .goal = 0});
    const QImage shown = stage.Shot(*cell).copy(1, 1, 300, 200);

    QImage full = QImageReader(QString::fromStdString(path)).read().convertToFormat(QImage::Format_RGB32);
    QImage reference(300, 200, QImage::Format_RGB32);
    Resample({full.constBits(), full.width(), full.height(), full.bytesPerLine()}, {0, 0, 2400, 1600},
             {reference.bits(), 300, 200, reference.bytesPerLine()}, ResampleFilter::Bell);
    EXPECT_LT(vl::test::MeanDifference(shown, reference), 2.0);

    // Without resampling the view keeps the decoded picture: an eighth of the full size, not more.
    auto zoomed =
        ShowPicture(stage, path, QRect(0, 0, 302, 202), {.resample = false, .filterItem = 3, .shrink = 0, .goal = 0});
    EXPECT_LE(zoomed->HeldPixels().width(), 2400 / 8 + 8);
    EXPECT_LT(vl::test::MeanDifference(stage.Shot(*zoomed).copy(1, 1, 300, 200), reference), 2.0);
}

TEST(ImageCell, MovieStillTakesTheHintOrAChosenFrameAndReportsIt)
{
    TempFolder folder;
    const std::string path = folder / "ramp.MP4";
    ASSERT_TRUE(vl::test::WriteGreyRampMovie(path, "mpeg4"));
    Stage stage;
    int hint = 20;
    auto cell = ShowPicture(stage, path, QRect(0, 0, 66, 50), {.crop = false, .filterItem = 0}, &hint);
    EXPECT_EQ(hint, 20);
    EXPECT_NEAR(qGreen(stage.Shot(*cell).pixel(33, 25)), 80, 8);

    vl::test::SeedRandomForTest(9);
    int none = -1;
    auto random = ShowPicture(stage, path, QRect(0, 0, 66, 50), {.crop = false, .filterItem = 0}, &none);
    EXPECT_GE(none, 0);
    EXPECT_LE(none, 49);
    EXPECT_NEAR(qGreen(stage.Shot(*random).pixel(33, 25)), 4 * none, 8);

    int untouched = 17; // a movie that cannot be opened leaves the hint as it was
    vl::test::WriteBytes(folder / "broken.avi", "RIFF....AVI junk");
    auto broken = ShowPicture(stage, folder / "broken.avi", QRect(0, 0, 66, 50), {}, &untouched);
    EXPECT_EQ(untouched, 17);
    EXPECT_TRUE(broken->HeldPixels().isNull());
}

TEST(ImageCell, BrokenFilesLeaveTheBackground)
{
    TempFolder folder;
    const QImage picture = vl::test::SmoothPicture(300, 200);
    ASSERT_TRUE(vl::test::WritePicture(picture, folder / "good.jpg", "jpeg"));
    const std::string jpeg = vl::test::ReadBytes(folder / "good.jpg");
    vl::test::WriteBytes(folder / "cut.jpg", jpeg.substr(0, jpeg.size() * 2 / 3));
    vl::test::WriteBytes(folder / "words.png", "not a picture");
    Stage stage;
    EXPECT_FALSE(ShowPicture(stage, folder / "good.jpg", QRect(0, 0, 120, 80), {})->ContentFailed());
    for (const char* name : {"cut.jpg", "words.png", "missing.gif"}) {
        for (bool crop : {false, true}) {
            auto cell = ShowPicture(stage, folder / name, QRect(0, 0, 120, 80), {.crop = crop, .shrink = -1});
            EXPECT_TRUE(cell->HeldPixels().isNull()) << name;
            EXPECT_EQ(cell->PictureSize(), QSize()) << name;
            EXPECT_TRUE(cell->ContentFailed()) << name;
            const QImage shot = stage.Shot(*cell);
            for (int y = 0; y < shot.height(); y += 7)
                for (int x = 0; x < shot.width(); x += 7)
                    ASSERT_EQ(Brightness(shot.pixel(x, y)), 0) << name;
        }
    }
}

TEST(ImageCell, LoadsOnceAndCaptionFollowsTheFileNameOption)
{
    TempFolder folder;
    ASSERT_TRUE(vl::test::WritePicture(vl::test::MarkedPicture(40, 30), folder / "a.png", "png"));
    Stage stage;
    TImageFrame cell;
    cell.PlaceAt(&stage.window, 0, 0, 400, 300);
    cell.SetFileName(folder / "a.png");
    cell.SetShowFileName(true);
    int hint = -1;
    cell.LoadContent(hint);
    EXPECT_TRUE(vl::test::WaitForPixels(cell));
    EXPECT_FALSE(cell.contentAssigned);
    ASSERT_NE(cell.caption, nullptr);
    std::string spaced;
    for (char c : folder / "a.png")
        spaced += c == '/' ? std::string("/ ") : std::string(1, c);
    EXPECT_EQ(cell.caption->text().toStdString(), spaced);
    EXPECT_EQ(cell.caption->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_TRUE(cell.caption->font().bold());
    EXPECT_EQ(cell.caption->font().pointSize(), 12);

    cell.fileName = "C:\\pics/sub\\x.jpg";
    cell.RefreshCaption();
    EXPECT_EQ(cell.caption->text().toStdString(), "C:\\ pics/ sub\\ x.jpg");

    cell.SetShowFileName(false);
    cell.RefreshCaption();
    EXPECT_EQ(cell.caption, nullptr); // removed, not hidden
    EXPECT_TRUE(cell.findChildren<QLabel*>().isEmpty());

    // A second reveal call finds nothing assigned and loads nothing.
    cell.fileName = folder / "missing.png";
    cell.LoadContent(hint);
    EXPECT_EQ(cell.PictureSize(), QSize(40, 30));
}

TEST(ImageCell, FastModeRepaintFollowsAChangedFilterAndANewPicture)
{
    // 400 x 300 at 55 % in a 220 x 220 view: the filter shows along the red and blue boundary.
    TempFolder folder;
    ASSERT_TRUE(vl::test::WritePicture(vl::test::MarkedPicture(400, 300), folder / "p.png", "png"));
    QImage grey(400, 300, QImage::Format_RGB32);
    grey.fill(qRgb(90, 90, 90));
    ASSERT_TRUE(vl::test::WritePicture(grey, folder / "grey.png", "png"));
    Stage stage;
    const CellOptions nearest{.crop = true, .resample = false, .filterItem = 0, .shrink = 50, .goal = 1};
    CellOptions bell = nearest;
    bell.filterItem = 3;
    auto reference = ShowPicture(stage, folder / "p.png", QRect(0, 0, 222, 222), bell);
    const QImage bellShot = stage.Shot(*reference);
    reference.reset();

    auto cell = ShowPicture(stage, folder / "p.png", QRect(0, 0, 222, 222), nearest);
    const QImage nearestShot = stage.Shot(*cell);
    ASSERT_NE(nearestShot, bellShot);
    EXPECT_EQ(stage.Shot(*cell), nearestShot); // a repaint with nothing changed

    cell->SetZoomFilterOption(3);
    EXPECT_EQ(stage.Shot(*cell), bellShot);

    int frame = -1;
    cell->LoadFile(folder / "grey.png", frame);
    ASSERT_TRUE(vl::test::WaitForPixels(*cell));
    EXPECT_EQ(stage.Shot(*cell).pixel(101, 101), qRgb(90, 90, 90));
}

TEST(ImageCell, DetailedPicturesMatchAFullScaleDecodeInEveryFitAndMemoryMode)
{
    // What the cell shows (pixels from a worker, decoded at a reduced scale, or a band at a time
    // and reduced as they come) against the picture decoded at full size and resampled straight
    // to the view. Detail shows a shift or a blur that flat colours would hide.
    TempFolder folder;
    const QImage picture = vl::test::DetailedPicture(2400, 1600, 40);
    const struct
    {
        const char* name;
        const char* format;
    } files[] = {{"detail.jpg", "jpeg"}, {"detail.png", "png"}, {"detail.tif", "tiff"}, {"detail.bmp", "bmp"}};
    Stage stage;
    const struct
    {
        bool crop;
        int goal;
        QSize view;
        QRect target; // where the whole picture shows in the view
    } fits[] = {
        {false, 0, QSize(300, 400), QRect(0, 0, 300, 400)}, // stretched, far from the aspect ratio
        {true, 1, QSize(400, 220), QRect(35, 0, 330, 220)}, // whole at 13.75 %, between bands
        {true, 0, QSize(360, 240), QRect(0, 0, 360, 240)},  // covering, at 15 %
    };
    for (const auto& file : files) {
        const std::string path = folder / file.name;
        ASSERT_TRUE(vl::test::WritePicture(picture, path, file.format)) << file.name;
        const QImage full = QImageReader(QString::fromStdString(path)).read().convertToFormat(QImage::Format_RGB32);
        for (const auto& fit : fits) {
            QImage reference(fit.target.size(), QImage::Format_RGB32);
            Resample({full.constBits(), full.width(), full.height(), full.bytesPerLine()}, {0, 0, 2400, 1600},
                     {reference.bits(), reference.width(), reference.height(), reference.bytesPerLine()},
                     ResampleFilter::Bilinear);
            for (bool resample : {false, true}) {
                auto cell = ShowPicture(stage, path, QRect(QPoint(0, 0), fit.view + QSize(2, 2)),
                                        {.crop = fit.crop, .resample = resample, .filterItem = 2, .goal = fit.goal});
                const QImage shown = stage.Shot(*cell).copy(fit.target.translated(1, 1));
                EXPECT_LT(vl::test::MeanDifference(shown, reference), 4.0)
                    << file.name << " crop " << fit.crop << " goal " << fit.goal << " resample " << resample;
            }
        }
    }
}

TEST(ImageCell, APaintedPartIsRenderedOncePerPictureSizeAndFilter)
{
    TempFolder folder;
    ASSERT_TRUE(vl::test::WritePicture(vl::test::MarkedPicture(60, 40), folder / "small.png", "png"));
    Stage stage;
    for (bool resample : {false, true}) {
        // A small picture enlarged between bands.
        auto cell = ShowPicture(stage, folder / "small.png", QRect(0, 0, 302, 302),
                                {.crop = true, .resample = resample, .filterItem = 3, .shrink = 0, .goal = 1});
        const QImage first = stage.Shot(*cell);
        const int renders = cell->PaintRenders();
        EXPECT_LE(renders, resample ? 0 : 1);
        for (int i = 0; i < 5; ++i) {
            cell->repaint();
            EXPECT_EQ(stage.Shot(*cell), first);
        }
        EXPECT_EQ(cell->PaintRenders(), renders) << "resample " << resample;
    }
}

TEST(ImageCell, APhonesPortraitPhotoStandsUprightWhenCroppedAndPanned)
{
    // Stored lying on its side (the white bar along the stored top) with orientation 6: upright it
    // is 300 x 400 with the bar down the right side.
    TempFolder folder;
    QImage stored(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            stored.setPixel(x, y, y < 40 ? qRgb(250, 250, 250) : (x < 200 ? qRgb(220, 0, 0) : qRgb(0, 0, 220)));
    ASSERT_TRUE(vl::test::WritePicture(stored, folder / "lying.jpg", "jpeg"));
    vl::test::WriteBytes(folder / "portrait.jpg",
                         vl::test::WithExifOrientation(vl::test::ReadBytes(folder / "lying.jpg"), 6));
    Stage stage;
    for (bool resample : {false, true}) {
        // Fit entire image: 150 x 200 between bands of 75 in a 300 x 200 view.
        auto cell = ShowPicture(stage, folder / "portrait.jpg", QRect(0, 0, 302, 202),
                                {.crop = true, .resample = resample, .filterItem = 0, .shrink = 0, .goal = 1});
        EXPECT_EQ(cell->PictureSize(), QSize(300, 400));
        EXPECT_EQ(cell->ViewPlacement().x.bandLow, 75);
        const QImage shot = stage.Shot(*cell);
        EXPECT_EQ(Brightness(shot.pixel(1 + 70, 100)), 0) << "band, resample " << resample;
        EXPECT_GT(Brightness(shot.pixel(1 + 75 + 145, 1 + 100)), 700); // the bar on the right
        EXPECT_GT(qRed(shot.pixel(1 + 75 + 60, 1 + 30)), 180);         // the stored left half: the top
        EXPECT_GT(qBlue(shot.pixel(1 + 75 + 60, 1 + 170)), 180);       // the stored right half: the bottom
    }
    // Covering (goal 0) at 100 %: a pan within the upright overflow of 100 pixels down.
    vl::test::SeedRandomForTest(3);
    auto panned = ShowPicture(stage, folder / "portrait.jpg", QRect(0, 0, 302, 302),
                              {.crop = true, .resample = true, .filterItem = 0, .shrink = 99, .goal = 0});
    EXPECT_EQ(panned->ViewPlacement().x.offset, 0);
    EXPECT_EQ(panned->HeldPixels().size(), QSize(300, 300));
    EXPECT_GT(Brightness(panned->HeldPixels().pixel(295, 150)), 700);
}
