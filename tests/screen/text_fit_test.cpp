// The fit driven by a fake measurer: a monospaced font whose characters and lines are as many
// pixels as the font has points, wrapped greedily at blanks (a longer word breaks). The fit is
// held to the loop measuring every size in turn, in the fake font and in real fonts, and the
// cells' layout to Qt's own wrap.
#include "screen/cell_text_layout.h"
#include "screen/text_fit.h"
#include "tests/screen/literal_text_fit.h"

#include <QFontMetrics>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>

namespace {

class MonospaceMeasurer : public TextMeasurer
{
public:
    TextMeasurement Measure(const std::string& text, int points, int wrapWidth, int) override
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
    int MostCharactersOnALine(const std::string&, int points, int wrapWidth) override
    {
        return std::max(1, wrapWidth / points);
    }

    std::vector<int> sizes;
    int extraContentHeight = 0;
};

// A real measurer that lays every text out to its end: what the loop saw before lines below the
// cell were left out.
class WholeLayouts : public TextMeasurer
{
public:
    explicit WholeLayouts(TextMeasurer& measurer) : measurer_(measurer) {}
    TextMeasurement Measure(const std::string& text, int points, int wrapWidth, int) override
    {
        return measurer_.Measure(text, points, wrapWidth, INT_MAX);
    }
    int LineHeight(int points) override { return measurer_.LineHeight(points); }
    int MostCharactersOnALine(const std::string& text, int points, int wrapWidth) override
    {
        return measurer_.MostCharactersOnALine(text, points, wrapWidth);
    }

private:
    TextMeasurer& measurer_;
};

// The size, margins and layout height a fit ends with.
auto Result(const TextFitter& fitter)
{
    return std::make_tuple(fitter.fontSize, fitter.margins.left, fitter.margins.top, fitter.margins.right,
                           fitter.margins.bottom, fitter.requestedHeight);
}

auto FitResult(TextMeasurer& measurer, int width, int height, const std::string& text, int start, int percent)
{
    TextFitter fitter(measurer, width, height);
    fitter.Fit(text, start, percent);
    return Result(fitter);
}

auto LiteralResult(TextMeasurer& measurer, int width, int height, const std::string& text, int start, int percent)
{
    TextFitter fitter(measurer, width, height);
    LiteralFit(fitter, width, height, text, start, percent);
    return Result(fitter);
}

int FitSize(MonospaceMeasurer& measurer, int width, int height, const std::string& text, int start, int percent = 0)
{
    TextFitter fitter(measurer, width, height);
    fitter.Fit(text, start, percent);
    return fitter.fontSize;
}

std::string Describe(int width, int height, int start, int percent, const std::string& text)
{
    return std::to_string(width) + " x " + std::to_string(height) + " from " + std::to_string(start) + " (" +
           std::to_string(percent) + " %): " + (text.size() > 200 ? text.substr(0, 200) + "..." : text);
}

// Random texts of every kind a cell meets: prose with a long word now and then, many short
// lines, letters without a blank, a long word among short ones, a word or two; with accented,
// combining, CJK and emoji characters, hyphens, soft hyphens, no-break and zero-width spaces,
// slashes and tabs.
class RandomTexts
{
public:
    explicit RandomTexts(unsigned seed) : random_(seed) {}

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::string Text()
    {
        std::string t;
        switch (Pick(0, 4)) {
        case 0:
            for (int w = Pick(1, 120); w > 0; --w) {
                const int roll = Pick(0, 99);
                t += Word(roll < 90 ? Pick(1, 10) : roll < 97 ? Pick(11, 40) : Pick(41, 400));
                t += Pick(0, 9) == 0 ? ", " : Pick(0, 19) == 0 ? "-" : " ";
            }
            break;
        case 1:
            for (int l = Pick(1, 200); l > 0; --l)
                t += Word(Pick(1, 6)) + " " + Word(Pick(1, 6)) + "\r\n";
            break;
        case 2:
            t = Word(Pick(20, 1000));
            break;
        case 3:
            t = Word(Pick(1, 8)) + " " + Word(Pick(100, 1500)) + " " + Word(Pick(1, 8)) + "\t" + Word(Pick(3, 30));
            break;
        default:
            t = Word(Pick(1, 12));
            if (Pick(0, 1) == 0)
                t += " " + Word(Pick(1, 12));
        }
        return t;
    }

private:
    std::string Word(int length)
    {
        static const char* const letters[] = {
            "a",
            "e",
            "i",
            "m",
            "w",
            "W",
            "l",
            "t",
            "f",
            "1",
            "/",
            ".",
            "\xc3\xa9",         // e acute
            "\xc3\xbc",         // u umlaut
            "e\xcc\x81",        // e and a combining acute
            "\xe6\xbc\xa2",     // CJK
            "\xe5\xad\x97",     // CJK
            "\xf0\x9f\x98\x80", // emoji
        };
        static const char* const rare[] = {"-", "\xc2\xad" /* soft hyphen */, "\xc2\xa0" /* no-break space */,
                                           "\xe2\x80\x8b" /* zero-width space */};
        std::string w;
        for (int c = 0; c < length; ++c)
            w += Pick(0, 199) == 0 ? rare[Pick(0, 3)] : letters[Pick(0, int(std::size(letters)) - 1)];
        return w;
    }

    std::mt19937 random_;
};

const std::string kManyShortWords = "a b c d e f g h i j"; // 19 characters, longest word 1

using Lines = std::vector<std::pair<std::string, int>>;

// Qt's own wrap of a text, line by line: text and drawn width.
Lines QtWrapLines(const std::string& text, const QFont& font, int width)
{
    QString laidOut = QString::fromStdString(text);
    laidOut.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    laidOut.replace(QChar(u'\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    Lines lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        QString lineText = laidOut.mid(line.textStart(), line.textLength());
        if (lineText.endsWith(QChar::LineSeparator))
            lineText.chop(1);
        lines.emplace_back(lineText.toStdString(), int(std::ceil(line.naturalTextWidth())));
    }
    layout.endLayout();
    if (lines.size() > 1 && lines.back().first.empty()) // the empty line after a final line break
        lines.pop_back();
    return lines;
}

Lines LaidOutLines(const CellTextLayout& layout)
{
    Lines lines;
    for (const MeasuredLine& line : layout.Measurement().lines)
        lines.emplace_back(line.text, line.width);
    return lines;
}

} // namespace

TEST(TextFit, ShrinksByTwoFrom18AndByOneBelowDownTo7InACellUnder300Wide)
{
    // One line of 19 characters in 1000 x 41: the margins of 66 and 2 leave room for sizes up to
    // 17; 1000 x 60 for sizes up to 32.
    const struct
    {
        int width, height, start, expected;
    } cases[] = {
        {1000, 41, 30, 16}, // 30, 28, ... 18, 16: 17 is stepped over
        {1000, 41, 29, 17}, // 29, 27, ... 19, 17
        {1000, 41, 17, 17}, {1000, 41, 18, 16}, {1000, 60, 40, 32},
        {1000, 60, 41, 31}, {1000, 30, 40, 7},  // no size fits: the smallest
        {299, 400, 30, 7},  {300, 400, 10, 10}, // narrower than 300 never fits
    };
    for (const auto& c : cases) {
        MonospaceMeasurer measurer;
        EXPECT_EQ(FitSize(measurer, c.width, c.height, kManyShortWords, c.start), c.expected)
            << c.width << " x " << c.height << " from " << c.start;
    }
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

    // A word longer than any line holds the rule down to 10, where it no longer applies.
    MonospaceMeasurer endless;
    EXPECT_EQ(FitSize(endless, 600, 1200, std::string(400, 'x'), 60), 10);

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

TEST(TextFit, EndsWhereTheLoopEndsInAFewMeasures)
{
    struct Case
    {
        int width, height;
        std::string text;
        int start, percent, extraContentHeight;
    };
    std::vector<Case> cases = {
        {400, 300, kManyShortWords, 3000, 0, 0},
        {400, 300, kManyShortWords, 3001, 0, 0},
        {1200, 801, "abcde", 3000, 0, 0}, // raised placement and the long-word rule
        {600, 600, "abcdefghijklmnop", 999, 0, 0},
        {299, 400, kManyShortWords, 3000, 0, 0}, // too narrow at every size: 7
        {1000, 600, "abcde", 3000, 0, 10000},    // the layout's own height keeps it too big
        {1000, 600, "abcde", 40, 0, 10000},      // ... from the first step on
        {1000, 600, "abcde", 3000, 0, 50},
        {8000, 300, kManyShortWords, 3000, 0, 50}, // one line fits at 240, the layout's height not
        {600, 40, "hello world", 3000, 0, 0},      // a line fits only at 16 and below
        {600, 40, "hello world", 3001, 0, 0},      // 17 is the lowest of its odd steps
        {600, 21, "hello world", 3000, 0, 0},      // no line fits at all
        {1920, 1080, "the quick brown fox jumps over the lazy dog", 120, 95, 0},
        {600, 1200, std::string(400, 'x'), 60, 0, 0}, // a word longer than any line
        {600, 1200, "ab " + std::string(400, 'x') + " cd", 61, 0, 0},
        {3000, 2000, "abcdefghij klm", 200, 0, 0}, // the word whole long before the lines are long
    };
    // Random texts: words of 1 to 12 letters, now and then far longer, in random cells.
    std::mt19937 random(29);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int i = 0; i < 500; ++i) {
        std::string text;
        const int words = pick(0, 3) == 0 ? pick(1, 3) : pick(1, 120);
        for (int w = 0; w < words; ++w) {
            const int roll = pick(0, 99);
            const int length = roll < 85 ? pick(1, 12) : roll < 97 ? pick(13, 40) : pick(41, 600);
            if (!text.empty())
                text += ' ';
            for (int c = 0; c < length; ++c)
                text += char('a' + pick(0, 25));
        }
        cases.push_back({pick(100, 2500), pick(20, 1500), text, pick(1, 150), pick(0, 3) == 0 ? 95 : 0,
                         pick(0, 4) == 0 ? pick(1, 3000) : 0});
    }
    std::size_t mostMeasures = 0;
    for (const Case& c : cases) {
        const std::string label =
            Describe(c.width, c.height, c.start, c.percent, c.text) + " + " + std::to_string(c.extraContentHeight);
        MonospaceMeasurer fast;
        fast.extraContentHeight = c.extraContentHeight;
        MonospaceMeasurer literal;
        literal.extraContentHeight = c.extraContentHeight;
        EXPECT_EQ(FitResult(fast, c.width, c.height, c.text, c.start, c.percent),
                  LiteralResult(literal, c.width, c.height, c.text, c.start, c.percent))
            << label;
        mostMeasures = std::max(mostMeasures, fast.sizes.size());
    }
    // Two bisections over at most a few hundred sizes and a few more.
    EXPECT_LE(mostMeasures, 24u);
}

TEST(TextFit, InRealFontsEndsWhereTheLoopOverWholeLayoutsEnds)
{
    RandomTexts random(31);
    struct Case
    {
        int width, height;
        std::string text;
        int start, percent;
    };
    const std::string quote =
        "Whatever you can do, or dream you can, begin it. Boldness has genius, power and magic in it.";
    std::vector<Case> cases = {
        {868, 624, quote, 400, 0},
        {868, 624, quote, 401, 0},
        {1920, 1080, quote, 700, 0},
        {300, 200, "Rest", 250, 0},
        {640, 90, "a line\nand another", 300, 0},
        {1280, 1024, "Supercalifragilisticexpialidocious", 350, 0},
        {400, 45, "tight", 200, 0},
        {426, 341, std::string(3000, 'w'), 120, 0},
    };
    for (int i = 0; i < 100; ++i) {
        std::string text = random.Text();
        cases.push_back({random.Pick(120, 1800), random.Pick(30, 1100), std::move(text), random.Pick(8, 160),
                         random.Pick(0, 4) == 0 ? 95 : 0});
    }
    const char* const faces[] = {"Arial", "Times New Roman"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [width, height, t, start, percent] = cases[i];
        const FontSpec font = MakeFontSpec(faces[i % 2], start, 0xFFFFFF, FontSpec::Bold);
        QtTextMeasurer real(font);
        QtTextMeasurer reference(font);
        WholeLayouts whole(reference);
        const auto fast = FitResult(real, width, height, t, start, percent);
        const auto literal = LiteralResult(whole, width, height, t, start, percent);
        // The layout's own height is only counted up to the cell's when lines are left out.
        EXPECT_EQ(std::get<0>(fast), std::get<0>(literal))
            << faces[i % 2] << " " << Describe(width, height, start, percent, t);
        EXPECT_EQ(std::get<2>(fast), std::get<2>(literal))
            << faces[i % 2] << " " << Describe(width, height, start, percent, t);
    }
}

TEST(CellTextLayout, LinesAreThoseOfQtsOwnWrapAndStopBelowTheHeightLimit)
{
    RandomTexts random(37);
    for (int i = 0; i < 300; ++i) {
        const std::string text = random.Text();
        const int width = random.Pick(20, 1500);
        const QFont font = CellFont(MakeFontSpec(i % 2 ? "Arial" : "Times New Roman", 12, 0xFFFFFF, FontSpec::Bold),
                                    random.Pick(6, 160));
        const std::string label =
            std::to_string(width) + " px at " + std::to_string(font.pixelSize()) + ": " + text.substr(0, 200);
        CellTextLayout whole;
        whole.Build(QString::fromStdString(text), font, width);
        ASSERT_TRUE(whole.Complete()) << label;
        const auto lines = LaidOutLines(whole);
        const auto expected = QtWrapLines(text, font, width);
        EXPECT_EQ(lines, expected) << label;

        // Cut below a height: the lines up to the first one past it, unless that one ends the text.
        const int limit = random.Pick(-10, whole.Height() + 10);
        CellTextLayout cut;
        cut.Build(QString::fromStdString(text), font, width, limit);
        const TextMeasurement m = cut.Measurement();
        ASSERT_LE(m.lines.size(), lines.size()) << label;
        EXPECT_EQ(cut.Complete(), m.lines.size() == lines.size()) << label;
        EXPECT_TRUE(cut.Complete() ? cut.Height() == whole.Height() : cut.Height() > limit) << label;
        EXPECT_TRUE(std::equal(m.lines.begin(), m.lines.end(), lines.begin(), [](const MeasuredLine& a, const auto& b) {
            return a.text == b.first && a.width == b.second;
        })) << label;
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

TEST(CellTextLayout, AWordOfOver64CharactersThatFitsItsLineLeavesTheWordsAfterItWhole)
{
    // The line is as wide as the long word, a blank, a short word and half of the next word: Qt's
    // wrap moves that next word to the next line whole, where breaking anywhere would split it.
    const std::string url = "https://example.org/archive/2026/12/a-rather-long-path/with-many-parts/"
                            "and-a-query?first=one&second=two&third=three";
    const struct
    {
        std::string word;
        const char* name;
    } cases[] = {
        {std::string(65, 'w'), "65 letters"},
        {std::string(120, 'e'), "120 letters"},
        {std::string(200, 'm'), "200 letters"},
        {url, "a URL"},
    };
    const std::string after = " ab following words stay whole";
    for (const auto& c : cases) {
        for (const char* face : {"Arial", "Times New Roman"}) {
            const QFont font = CellFont(MakeFontSpec(face, 12, 0xFFFFFF, 0), 10);
            const QFontMetrics metrics(font);
            const int width = metrics.horizontalAdvance(QString::fromStdString(c.word + " ab ")) +
                              metrics.horizontalAdvance(QStringLiteral("following")) / 2;
            const std::string text = c.word + after;
            CellTextLayout layout;
            layout.Build(QString::fromStdString(text), font, width);
            const Lines expected = QtWrapLines(text, font, width);
            ASSERT_GE(expected.size(), 2u) << c.name;
            EXPECT_EQ(expected.front().first, c.word + " ab ") << c.name << " in " << face;
            EXPECT_EQ(LaidOutLines(layout), expected) << c.name << " in " << face;
        }
    }
}
