// The fitting loop driven by a fake measurer: a monospaced font whose characters and lines are
// as many pixels as the font has points, wrapped greedily at blanks (a longer word breaks).
#include "screen/text_fit.h"

#include <gtest/gtest.h>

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

    std::vector<int> sizes;
    int extraContentHeight = 0;
};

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
