// Real cells on a real window under Xvfb: a quote cell in colour 255, a date cell and picture
// cells in both fit modes, as the show builder places and reveals them, and one cell over the
// whole screen. The screenshots are kept in the build folder (cells_*.png) for a person to look at.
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

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <functional>
#include <vector>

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

// An opaque red 16-bit RGB PNG whose transparent colour no pixel has.
bool WriteRedRgb16WithTransparentColour(const std::string& path, int width, int height)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const std::vector<png_byte> row = [width] {
        std::vector<png_byte> pixels;
        for (int x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {0xE0, 0x00, 0x10, 0x00, 0x10, 0x00});
        return pixels;
    }();
    volatile bool written = false; // set after setjmp, read after a longjmp
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color_16 transparent{};
        transparent.red = transparent.green = transparent.blue = 0x1234;
        png_set_tRNS(png, info, nullptr, 0, &transparent);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y)
            png_write_row(png, row.data());
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
}

QWidget* BlackWindow(QWidget& window)
{
    window.setWindowFlags(Qt::FramelessWindowHint);
    QPalette black;
    black.setColor(QPalette::Window, Qt::black);
    window.setPalette(black);
    window.setAutoFillBackground(true);
    window.setGeometry(QGuiApplication::primaryScreen()->geometry());
    return &window;
}

void Screenshot(const QString& path)
{
    QFile::remove(path);
    QApplication::processEvents();
    EXPECT_EQ(QProcess::execute("import", {"-window", "root", path}), 0);
    EXPECT_TRUE(QFile::exists(path));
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
    BlackWindow(window);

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

    Screenshot(QStringLiteral(VL_BINARY_DIR "/cells_screenshot.png"));
    for (auto& cell : cells)
        cell->DetachFrame();
}

TEST(CellsOnScreen, A16BitPngWithATransparentColourFillsItsCellStretched)
{
    // One cell over the whole screen (a grid of 1 x 1), the picture stretched to it: red all over,
    // no stripes of darker red and no black or leftover memory in a part of it.
    vl::test::TempFolder folder;
    ASSERT_TRUE(WriteRedRgb16WithTransparentColour(folder / "red.png", 1600, 1000));
    QWidget window;
    BlackWindow(window);
    auto cell = std::make_unique<TImageFrame>();
    const QRect screen(QPoint(0, 0), window.size());
    cell->PlaceAt(&window, 0, 0, screen.width(), screen.height());
    cell->SetFileName(folder / "red.png");
    cell->resampleToView = true;
    cell->SetZoomFilterOption(3);
    cell->cropEnabled = false;
    cell->shrinkLimitPercent = 0;
    window.show();
    int hint = -1;
    cell->LoadContent(hint);
    cell->show();
    TImageFrame::WaitForPictures({cell.get()}, {});
    WaitFor([&] { return window.isVisible() && window.windowHandle()->isExposed(); });
    QApplication::processEvents();

    // Inside the cell's one-pixel edge: 0xE000, 0x1000, 0x1000 rounded to 8 bits.
    const QImage shown = window.grab(screen.adjusted(1, 1, -1, -1)).toImage().convertToFormat(QImage::Format_RGB32);
    std::int64_t red = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            red += shown.pixel(x, y) == qRgb(223, 16, 16);
    EXPECT_EQ(red, std::int64_t(shown.width()) * shown.height());
    Screenshot(QStringLiteral(VL_BINARY_DIR "/cells_rgb16_transparent.png"));
    cell->DetachFrame();
}
