// Real cells on a real window under Xvfb: a quote cell in colour 255, a date cell and picture
// cells in both fit modes, as the show builder places and reveals them. The screenshot is kept in
// the build folder (cells_screenshot.png) for a person to look at.
#include "screen/cell_fonts.h"
#include "screen/image_frame.h"
#include "screen/quote_frame.h"
#include "tests/screen/picture_fixtures.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

namespace {

class Fonts : public CellFontSource
{
public:
    FontSpec ChooseRandomFont() override { return MakeFontSpec("Liberation Sans", 120, 255, FontSpec::Bold); }
    std::optional<FontSpec> DateFont() override
    {
        return MakeFontSpec("Liberation Serif", 72, 0xFFFFFF, FontSpec::Bold | FontSpec::Italic);
    }
};

void WaitFor(const std::function<bool()>& ready)
{
    QElapsedTimer clock;
    clock.start();
    while (!ready() && clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

TEST(CellsOnScreen, QuoteDateAndPictureCellsInBothFitModes)
{
    vl::test::TempFolder folder;
    ASSERT_TRUE(vl::test::WritePicture(vl::test::SmoothPicture(1600, 1200), folder / "smooth.jpg", "jpeg"));
    ASSERT_TRUE(vl::test::WritePicture(vl::test::MarkedPicture(800, 400), folder / "marked.png", "png"));
    ASSERT_TRUE(vl::test::WriteJpeg2000(vl::test::MarkedPicture(300, 300), folder / "square.jpg2000", true));
    ASSERT_TRUE(vl::test::WriteGreyRampMovie(folder / "ramp.mp4", "mpeg4"));
    // A phone's portrait photo, stored lying down with orientation 6: the green bar stands on top.
    ASSERT_TRUE(vl::test::WritePicture(vl::test::MarkedPicture(400, 300).transformed(QTransform().rotate(-90)),
                                       folder / "lying.jpg", "jpeg"));
    vl::test::WriteBytes(folder / "portrait.jpg",
                         vl::test::WithExifOrientation(vl::test::ReadBytes(folder / "lying.jpg"), 6));

    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    QPalette black;
    black.setColor(QPalette::Window, Qt::black);
    window.setPalette(black);
    window.setAutoFillBackground(true);
    window.setGeometry(QGuiApplication::primaryScreen()->geometry());

    Fonts fonts;
    std::vector<std::unique_ptr<TSBaseFrame>> cells;
    auto quote = std::make_unique<TQuoteFrame>(fonts);
    quote->PlaceAt(&window, 0, 0, 640, 512);
    quote->DoSetAndFitText("Imagination is more important than knowledge. Knowledge is limited.", 0);
    auto date = std::make_unique<TDateFrame>(fonts);
    date->PlaceAt(&window, 640, 0, 640, 256);
    date->DoSetAndFitText("%A %l:%M %p", 0);
    cells.push_back(std::move(quote));
    cells.push_back(std::move(date));

    const struct
    {
        const char* file;
        QRect rect;
        bool crop;
        int goal;
    } pictures[] = {
        {"marked.png", QRect(640, 256, 320, 256), true, 0}, // covers and pans
        {"marked.png", QRect(960, 256, 320, 256), true, 1}, // whole, between bands
        {"marked.png", QRect(0, 512, 427, 512), false, 0},  // stretched
        {"smooth.jpg", QRect(427, 512, 427, 256), true, 0}, {"square.jpg2000", QRect(427, 768, 427, 256), true, 1},
        {"ramp.mp4", QRect(854, 512, 426, 256), false, 0},  {"portrait.jpg", QRect(854, 768, 426, 256), true, 1},
    };
    for (const auto& p : pictures) {
        auto cell = std::make_unique<TImageFrame>();
        cell->PlaceAt(&window, p.rect.x(), p.rect.y(), p.rect.width(), p.rect.height());
        cell->SetFileName(folder / p.file);
        cell->resampleToView = true;
        cell->SetZoomFilterOption(3);
        cell->cropEnabled = p.crop;
        cell->shrinkLimitPercent = 0;
        cell->cropGoal = p.goal;
        cells.push_back(std::move(cell));
    }
    window.show();
    int hint = 30;
    std::vector<TSBaseFrame*> shown;
    for (auto& cell : cells) {
        cell->SetShowFileName(true);
        cell->LoadContent(hint);
        cell->show();
        shown.push_back(cell.get());
        QApplication::processEvents();
    }
    TImageFrame::WaitForPictures(shown, {});
    WaitFor([&] { return window.isVisible() && window.windowHandle()->isExposed(); });
    QApplication::processEvents();

    // The quote is red where it is drawn, with no grey anywhere in its cell.
    const QImage quoteShot = window.grab(QRect(0, 0, 640, 512)).toImage();
    int red = 0, grey = 0;
    for (int y = 0; y < quoteShot.height(); ++y)
        for (int x = 0; x < quoteShot.width(); ++x) {
            const QColor c = quoteShot.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 40 && c.blue() < 40;
            grey += c.red() > 60 && std::abs(c.red() - c.green()) < 20 && std::abs(c.green() - c.blue()) < 20;
        }
    EXPECT_GT(red, 2000);
    EXPECT_EQ(grey, 0);
    // The portrait stands upright: its green bar on top (below the caption), red on the left and
    // blue on the right below it.
    const QImage portrait = window.grab(QRect(854, 768, 426, 256)).toImage();
    EXPECT_GT(qGreen(portrait.pixel(213, 52)), 150);
    EXPECT_GT(qRed(portrait.pixel(213 - 100, 200)), 150);
    EXPECT_GT(qBlue(portrait.pixel(213 + 100, 200)), 150);

    const QString shot = QStringLiteral(VL_BINARY_DIR "/cells_screenshot.png");
    QFile::remove(shot);
    QApplication::processEvents();
    EXPECT_EQ(QProcess::execute("import", {"-window", "root", shot}), 0);
    EXPECT_TRUE(QFile::exists(shot));
    for (auto& cell : cells)
        cell->DetachFrame();
}
