// The fitting loop driven by a fake measurer: a monospaced font whose characters and lines are
// as many pixels as the font has points, wrapped greedily at blanks (a longer word breaks); and
// the start below the sizes the cell's height allows, held to the plain loop in real fonts too.
#include "screen/cell_text_layout.h"
#include "screen/text_fit.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

class MonospaceMeasurer : public TextMeasurer
{
public:
    TextMeasurement Measure(const std::string& text, int points, int wrapWidth) override
    {
        sizes.push_back(points);
        const std::size_t perLine = std::max(1, wrapWidth / points);
        TextMeasurement m;
        m.lineHeight = points;
        std::string line;
        auto flush = [&] {
            m.lines.push_back({line, int(line.size()) * points});
            line.clear();
        };
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find(' ', pos);
            std::string word = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            pos = end == std::string::npos ? text.size() : end + 1;
            if (!line.empty() && line.size() + 1 + word.size() > perLine)
                flush();
            if (!line.empty())
                line += ' ';
            while (line.size() + word.size() > perLine) { // a word wider than the line breaks
                const std::size_t room = perLine - line.size();
                line += word.substr(0, room);
                word.erase(0, room);
                flush();
            }
            line += word;
        }
        if (!line.empty())
            flush();
        m.contentHeight = int(m.lines.size()) * points + extraContentHeight;
        return m;
    }
    int LineHeight(int points) override { return points; }

    std::vector<int> sizes;
    int extraContentHeight = 0;
};

// Any measurer with line heights of 0: no size is skipped, so the fit runs the plain loop from
// its start, measuring every size on the way.
class PlainLoop : public TextMeasurer
{
public:
    explicit PlainLoop(TextMeasurer& measurer) : measurer_(measurer) {}
    TextMeasurement Measure(const std::string& text, int points, int wrapWidth) override
    {
        return measurer_.Measure(text, points, wrapWidth);
    }
    int LineHeight(int) override { return 0; }

private:
    TextMeasurer& measurer_;
};

// The size and margins a fit ends with.
auto FitResult(TextMeasurer& measurer, int width, int height, const std::string& text, int start, int percent)
{
    TextFitter fitter(measurer, width, height);
    fitter.Fit(text, start, percent);
    return std::make_tuple(fitter.fontSize, fitter.margins.left, fitter.margins.top, fitter.margins.right,
                           fitter.margins.bottom);
}

int FitSize(MonospaceMeasurer& measurer, int width, int height, const std::string& text, int start, int percent = 0)
{
    TextFitter fitter(measurer, width, height);
    fitter.Fit(text, start, percent);
    return fitter.fontSize;
}

const std::string kManyShortWords = "a b c d e f g h i j"; // 19 characters, longest word 1

} // namespace

TEST(TextFit, ShrinksByTwoFrom18AndByOneBelowDownTo7InACellUnder300Wide)
{
    MonospaceMeasurer measurer;
    EXPECT_EQ(FitSize(measurer, 299, 400, kManyShortWords, 30), 7);
    EXPECT_EQ(measurer.sizes, (std::vector<int>{30, 28, 26, 24, 22, 20, 18, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7}));

    MonospaceMeasurer odd;
    FitSize(odd, 299, 400, kManyShortWords, 19);
    EXPECT_EQ(std::vector<int>(odd.sizes.begin(), odd.sizes.begin() + 3), (std::vector<int>{19, 17, 16}));

    // 300 pixels wide is enough: the text fits at once.
    MonospaceMeasurer wide;
    EXPECT_EQ(FitSize(wide, 300, 400, kManyShortWords, 10), 10);
    EXPECT_EQ(wide.sizes.size(), 1u);
}

TEST(TextFit, StartAtOrBelowSevenMeasuresOnceAndNeverShrinks)
{
    MonospaceMeasurer measurer;
    EXPECT_EQ(FitSize(measurer, 100, 100, kManyShortWords, 7), 7);
    EXPECT_EQ(measurer.sizes, std::vector<int>{7});
}

TEST(TextFit, CellsOver800PixelsTallAreRaisedByAThirdOfTheCentringOffset)
{
    // 1200 x 801 at size 20: margins 80 and 53, one line of 20 pixels, so 126 pixels are needed;
    // centring would add (801 - 126) / 2 = 337 to the top margin, the bias of 33 takes 111 off.
    MonospaceMeasurer measurer;
    TextFitter tall(measurer, 1200, 801);
    tall.Fit(kManyShortWords, 20, 0);
    EXPECT_EQ(tall.fontSize, 20);
    EXPECT_EQ(tall.margins, (TextMargins{80, 53 + 337 - 111, 80, 53}));

    TextFitter centred(measurer, 1200, 800); // (800 - 126) / 2 = 337, no bias
    centred.Fit(kManyShortWords, 20, 0);
    EXPECT_EQ(centred.margins, (TextMargins{80, 53 + 337, 80, 53}));
}

TEST(TextFit, TheLongestWordMustStandWholeAndThenShrinksOneStepMore)
{
    // A single five-letter word fits at 40 but its line is not 8 characters longer than the word.
    MonospaceMeasurer single;
    EXPECT_EQ(FitSize(single, 1000, 600, "abcde", 40), 38);

    // Sixteen letters in 520 pixels of text width: broken over lines down to 34, whole at 32,
    // one step more to 30.
    MonospaceMeasurer broken;
    EXPECT_EQ(FitSize(broken, 600, 600, "abcdefghijklmnop", 40), 30);
    EXPECT_EQ(broken.sizes, (std::vector<int>{40, 38, 36, 34, 32, 30}));

    // At 10 and below the rule no longer applies.
    MonospaceMeasurer small;
    EXPECT_EQ(FitSize(small, 1000, 600, "abcde", 10), 10);
}

TEST(TextFit, LayoutsOwnHeightCountsOnlyAfterTheSizeChanged)
{
    // The first measure goes by the lines alone; once the size changes, the layout's much taller
    // request makes the text too big all the way down.
    MonospaceMeasurer measurer;
    measurer.extraContentHeight = 10000;
    EXPECT_EQ(FitSize(measurer, 1000, 600, "abcde", 40), 7);
}

TEST(TextFit, PercentScalesTheFinalSizeWithoutMeasuringAgain)
{
    MonospaceMeasurer measurer;
    EXPECT_EQ(FitSize(measurer, 1200, 800, kManyShortWords, 40, 95), 38);
    EXPECT_EQ(measurer.sizes.size(), 1u);
    MonospaceMeasurer narrow;
    EXPECT_EQ(FitSize(narrow, 299, 400, kManyShortWords, 30, 95), 7); // 95 % of 7 is raised to 7
}

TEST(TextFit, AStartAboveTheCellsHeightReachesThePlainLoopsSize)
{
    struct Case
    {
        int width, height;
        std::string text;
        int start, percent, extraContentHeight;
    };
    const Case cases[] = {
        {400, 300, kManyShortWords, 3000, 0, 0},
        {400, 300, kManyShortWords, 3001, 0, 0},
        {1200, 801, "abcde", 3000, 0, 0}, // raised placement and the long-word rule
        {600, 600, "abcdefghijklmnop", 999, 0, 0},
        {299, 400, kManyShortWords, 3000, 0, 0}, // too narrow at every size: 7
        {1000, 600, "abcde", 3000, 0, 10000},    // the layout's own height keeps it too big
        {1000, 600, "abcde", 3000, 0, 50},
        {8000, 300, kManyShortWords, 3000, 0, 50}, // one line fits at 240, the layout's height not
        {600, 40, "hello world", 3000, 0, 0},      // a line fits only at 16 and below
        {600, 40, "hello world", 3001, 0, 0},      // 17 is the lowest of its odd steps
        {600, 21, "hello world", 3000, 0, 0},      // no line fits at all
        {1920, 1080, "the quick brown fox jumps over the lazy dog", 120, 95, 0},
        {868, 624, "%H:%M", 2147483647, 95, 0}, // a stored size at the end of int
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.width) + " x " + std::to_string(c.height) + " from " +
                                  std::to_string(c.start) + ": " + c.text;
        MonospaceMeasurer capped;
        capped.extraContentHeight = c.extraContentHeight;
        MonospaceMeasurer plain;
        plain.extraContentHeight = c.extraContentHeight;
        PlainLoop loop(plain);
        // A stored size at the end of int: the plain loop would measure a billion sizes; the
        // odd sizes from 3001 down are the same steps below the cell's height.
        const bool endOfInt = c.start == 2147483647;
        const auto expected = endOfInt ? FitResult(capped, c.width, c.height, c.text, 3001, c.percent)
                                       : FitResult(loop, c.width, c.height, c.text, c.start, c.percent);
        capped.sizes.clear();
        EXPECT_EQ(FitResult(capped, c.width, c.height, c.text, c.start, c.percent), expected) << label;
        // The fit measures from the first size on the loop's way whose line fits the height left
        // after the slack of 20 pixels and the margins (a line is as tall as its size here), and
        // from there on exactly what the plain loop measures.
        const int room = c.height - 20 - 2 * (c.height / 15);
        ASSERT_FALSE(capped.sizes.empty()) << label;
        if (c.start <= room)
            EXPECT_EQ(capped.sizes.front(), c.start) << label;
        else
            EXPECT_TRUE(capped.sizes.front() <= std::max(room, 17) && capped.sizes.front() + 2 > room) << label;
        if (!endOfInt) {
            ASSERT_LE(capped.sizes.size(), plain.sizes.size()) << label;
            EXPECT_TRUE(std::equal(capped.sizes.rbegin(), capped.sizes.rend(), plain.sizes.rbegin())) << label;
        }
    }
}

TEST(TextFit, InRealFontsTheStartBelowTheCellsHeightReachesThePlainLoopsSize)
{
    struct Case
    {
        int width, height;
        std::string text;
        int start;
    };
    const std::string quote =
        "Whatever you can do, or dream you can, begin it. Boldness has genius, power and magic in it.";
    const Case cases[] = {
        {868, 624, quote, 400},
        {868, 624, quote, 401},
        {1920, 1080, quote, 700},
        {300, 200, "Rest", 250},
        {640, 90, "a line\nand another", 300},
        {1280, 1024, "Supercalifragilisticexpialidocious", 350},
        {400, 45, "tight", 200},
    };
    for (const char* face : {"Arial", "Times New Roman"}) {
        for (const Case& c : cases) {
            const FontSpec font = MakeFontSpec(face, c.start, 0xFFFFFF, FontSpec::Bold);
            QtTextMeasurer real(font);
            PlainLoop loop(real);
            EXPECT_EQ(FitResult(real, c.width, c.height, c.text, c.start, 0),
                      FitResult(loop, c.width, c.height, c.text, c.start, 0))
                << face << " " << c.width << " x " << c.height << " from " << c.start << ": " << c.text;
        }
    }
}

TEST(TextFit, LongestWordLengthEndsWordsAtBlanksLowControlsAndEveryByteFrom128)
{
    const struct
    {
        std::string text;
        int expected;
    } cases[] = {
        {"", 0},
        {"hello world", 5},
        {"caf\xC3\xA9s au lait", 4},  // the accented letter's bytes split "cafes"
        {"na\xC3\xAFvet\xC3\xA9", 3}, // "na", "vet"
        {"ab\x1A"
         "cd",
         2}, // 26 ends a word
        {"\x1B"
         "xyz",
         4}, // 27 counts as a letter
        {"tab\tbed\nline", 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextFitter::LongestWordLength(c.text), c.expected) << c.text;
}
