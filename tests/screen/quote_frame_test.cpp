// Quote and date cells with Qt's real text layout: the fit, the font colour on screen and the
// date cell's redraws.
#include "platform/clock.h"
#include "screen/cell_fonts.h"
#include "screen/quote_frame.h"

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include <ctime>

namespace {

// Every cell gets the same quote font, and it gets a date font only once a test sets dateFont;
// while dateFont is empty, the date cell has to fall back to ChooseRandomFont.
class FixedFonts : public CellFontSource
{
public:
    FontSpec ChooseRandomFont() override { return quoteFont; }
    std::optional<FontSpec> DateFont() override { return dateFont; }

    // The 60 is the starting size that the fit shrinks from, so the long quote must come out below
    // it.
    FontSpec quoteFont = MakeFontSpec("DejaVu Sans", 60, 255, FontSpec::Bold); // red
    std::optional<FontSpec> dateFont;
};

// A black window the cells stand on, as the main window.
struct Stage
{
    Stage()
    {
        window.resize(1000, 800);
        QPalette black;
        black.setColor(QPalette::Window, Qt::black);
        window.setPalette(black);
        // Auto-fill paints the black background into the grab, so no grey pixel can come from the
        // window itself.
        window.setAutoFillBackground(true);
        window.show();
    }
    QWidget window;
};

std::time_t LocalTime(int hour, int minute)
{
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 0;
    tm.tm_mday = 15;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // With tm_isdst at -1, mktime works out daylight saving itself, so formatting the result in
    // local time gives back exactly the hour and minute asked for.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Counts how many pixels of the image are (close to) the colour and how many are grey.
struct ColourCount
{
    int matching = 0;
    int grey = 0;
};
// A pixel matches when each channel is within 40 of the colour's, so anti-aliased edges partly
// count. It is grey when red is above 60 and green and blue are both within 20 of red. For
// example, (255,0,0) matches red and is not grey, (128,128,128) is grey, and black is neither.
ColourCount CountColour(const QImage& image, QColor colour)
{
    ColourCount count;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - colour.red()) < 40 && std::abs(p.green() - colour.green()) < 40 &&
                std::abs(p.blue() - colour.blue()) < 40)
                ++count.matching;
            if (p.red() > 60 && std::abs(p.red() - p.green()) < 20 && std::abs(p.red() - p.blue()) < 20)
                ++count.grey;
        }
    return count;
}

// Counting paintEvent calls lets the date test check that a tick only repaints when the shown text
// changes.
class PaintCountingDate : public TDateFrame
{
public:
    using TDateFrame::TDateFrame;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        TDateFrame::paintEvent(event);
    }
};

} // namespace

TEST(QuoteCell, ColourNumber255DrawsRedNeverGrey)
{
    Stage stage;
    FixedFonts fonts;
    TQuoteFrame cell(fonts);
    cell.PlaceAt(&stage.window, 0, 0, 600, 300);
    // Both sourceText and shownText come out without the surrounding spaces and newline.
    cell.DoSetAndFitText("  Red letters on black  \n", 0);
    EXPECT_EQ(cell.sourceText, "Red letters on black");
    EXPECT_EQ(cell.shownText, "Red letters on black");
    cell.show();
    // Grabbing the parent window captures the cell as it is composited on the black stage.
    const QImage shot = stage.window.grab(QRect(0, 0, 600, 300)).toImage();
    const ColourCount count = CountColour(shot, QColor(255, 0, 0));
    EXPECT_GT(count.matching, 500);
    EXPECT_EQ(count.grey, 0);
}

TEST(QuoteCell, FitKeepsTheTextInsideTheCell)
{
    Stage stage;
    FixedFonts fonts;
    TQuoteFrame cell(fonts);
    cell.PlaceAt(&stage.window, 0, 0, 600, 400);
    const std::string quote =
        "The only way to do great work is to love what you do. If you have not found it yet, keep looking. "
        "Do not settle. As with all matters of the heart, you will know when you find it.";
    cell.DoSetAndFitText(quote, 0);
    EXPECT_LT(cell.FontSize(), 60);
    EXPECT_GT(cell.FontSize(), 7);
    // Side margins of a fifteenth; the block placed below the top margin of a fifteenth.
    EXPECT_EQ(cell.TextRect().left(), 600 / 15);
    EXPECT_EQ(cell.TextRect().right() + 1, 600 - 600 / 15);
    EXPECT_GE(cell.TextRect().top(), 400 / 15);

    // Even two letters in a 299-pixel-wide cell are expected at size 7, the same floor the long
    // quote stays above.
    TQuoteFrame narrow(fonts);
    narrow.PlaceAt(&stage.window, 0, 0, 299, 400);
    narrow.DoSetAndFitText("Hi", 0);
    EXPECT_EQ(narrow.FontSize(), 7);
}

TEST(QuoteCell, StartSizeReplacesTheFontsOwn)
{
    Stage stage;
    FixedFonts fonts;
    TQuoteFrame cell(fonts);
    cell.PlaceAt(&stage.window, 0, 0, 900, 600);
    // The start size 20 replaces the font's own 60; this text fits at 20, so the size stays there,
    // while name and colour still come from the font.
    cell.DoSetAndFitText("a b c d e f g h i j k l", 20);
    EXPECT_EQ(cell.startFontSize, 20);
    EXPECT_EQ(cell.FontSize(), 20);
    EXPECT_EQ(cell.ShownFont().name, "DejaVu Sans");
    EXPECT_EQ(cell.ShownFont().color, 255);
}

TEST(DateCell, KeepsItsFirstSizeAndRedrawsOnlyWhenTheTextChanges)
{
    Stage stage;
    FixedFonts fonts;
    fonts.dateFont = MakeFontSpec("DejaVu Sans", 72, 0x00FFFF, 0); // yellow
    // The cell formats its time from this clock source, as the expected "9:59 AM" shows.
    vl::ScopedClockSource clock([] { return LocalTime(9, 59); });
    PaintCountingDate cell(fonts);
    cell.PlaceAt(&stage.window, 0, 0, 500, 200);
    cell.DoSetAndFitText("%l:%M %p", 0);
    EXPECT_EQ(cell.sourceText, "%l:%M %p");
    EXPECT_EQ(cell.shownText, "9:59 AM");
    EXPECT_EQ(cell.ShownFont().color, 0x00FFFF);
    const int size = cell.FontSize();
    EXPECT_TRUE(cell.WantsFastUpdate());

    // Hidden until revealed: not updated.
    vl::ScopedClockSource later([] { return LocalTime(10, 0); });
    // The cell is not yet shown, so FastUpdate leaves the text alone.
    cell.FastUpdate();
    EXPECT_EQ(cell.shownText, "9:59 AM");

    cell.show();
    QApplication::processEvents();
    // Paints are counted from after the show, so the first paint on showing is not counted.
    const int paintsAtShow = cell.paints;
    cell.FastUpdate();
    EXPECT_EQ(cell.shownText, "10:00 AM");
    EXPECT_EQ(cell.FontSize(), size); // wider text, same size
    QApplication::processEvents();
    EXPECT_EQ(cell.paints, paintsAtShow + 1);

    cell.FastUpdate(); // same minute: nothing to draw
    QApplication::processEvents();
    EXPECT_EQ(cell.paints, paintsAtShow + 1);
    const QImage shot = stage.window.grab(QRect(0, 0, 500, 200)).toImage();
    // More than 200 yellow pixels show the date font's colour actually reaches the screen.
    EXPECT_GT(CountColour(shot, QColor(255, 255, 0)).matching, 200);
}

TEST(DateCell, ScalesTheFitTo95PercentAndTakesARandomFontWithoutItsOwn)
{
    Stage stage;
    FixedFonts fonts; // no date font: the quote fonts serve
    vl::ScopedClockSource clock([] { return LocalTime(13, 7); });
    TDateFrame cell(fonts);
    cell.PlaceAt(&stage.window, 0, 0, 900, 600);
    // Start size 20, with no date font set.
    cell.DoSetAndFitText("%H:%M", 20);
    EXPECT_EQ(cell.shownText, "13:07");
    // "13:07" is no 8 characters longer than its one word: one step down to 18, then 95 %.
    EXPECT_EQ(cell.FontSize(), 17);
    EXPECT_EQ(cell.ShownFont().color, 255);
}
