// Fitting a quote cell's text: the font shrinks step by step until the text fits the cell and
// its longest word stands whole on a line, then the block is placed vertically. The layout
// itself comes from a measurer, so the fit can be driven by a fake in tests.
#pragma once

#include <string>
#include <vector>

// One display line of a laid-out text.
struct MeasuredLine
{
    std::string text; // the line's characters (UTF-8), without the line break
    int width = 0;    // drawn width in pixels
};

// What laying a text out at one font size gives.
struct TextMeasurement
{
    int lineHeight = 0;              // ascent + descent
    int externalLeading = 0;         // added between lines
    int contentHeight = 0;           // the height the layout asks for as a whole
    std::vector<MeasuredLine> lines; // display lines after word wrap, without a final empty line
};

class TextMeasurer
{
public:
    virtual ~TextMeasurer() = default;
    // Lays `text` out in the cell's font at `points`, word-wrapped at `wrapWidth` pixels. Once the
    // lines are taller than `heightLimit` the rest may be left out: the lines then end there.
    virtual TextMeasurement Measure(const std::string& text, int points, int wrapWidth, int heightLimit) = 0;
    // The height of one line at `points`, without laying anything out. It never falls as the size
    // grows, and a text with a character other than a blank lays out in at least one such line,
    // with no negative leading between lines.
    virtual int LineHeight(int points) = 0;
    // A number of characters that no line of `text` wrapped at `wrapWidth` holds more of, its
    // trailing blanks included, at `points` or at any larger size.
    virtual int MostCharactersOnALine(const std::string& text, int points, int wrapWidth) = 0;
};

struct TextMargins
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const TextMargins&) const = default;
};

// The state of one fit: the cell's size, the text's margins and the font size being tried.
class TextFitter
{
public:
    static constexpr int kSmallestSize = 7;

    TextFitter(TextMeasurer& measurer, int cellWidth, int cellHeight);

    // Margins of a fifteenth of the cell, start size, the shrink loop and the vertical placement
    // (raised by a third of the centring offset in cells over 800 pixels tall).
    void Fit(const std::string& text, int startPoints, int sizePercent);

    // The shrink loop: 2 points a step from 18 up, 1 below, never under 7; then the percent
    // scaling (no re-measuring) and, with placeVertically, the top margin from the last measure.
    // It ends at the size the loop ends at, measuring only a few of the sizes on its way (see
    // text_fit.cpp), from the first size of its steps at which one line fits the cell's height:
    // the sizes above are too big whatever the text.
    void ShrinkToFit(bool placeVertically, int bias, const std::string& text, int sizePercent);

    // Lays the text out at the current size; h and w are the space it needs. True when it is too
    // big for the cell (or, while wordCheck holds, when its longest word would not stand whole).
    bool MeasureText(int& h, int& w, const std::string& text, bool& wordCheck);

    // One step of the loop to `points`: the layout's own height counts from the next measure on.
    void StepTo(int points);

    // The longest run of bytes that are neither a blank nor, as signed bytes, below 27: bytes
    // from 128 up (every byte of a non-ASCII character) end a word.
    static int LongestWordLength(const std::string& text);

    int fontSize = 0;
    TextMargins margins;
    int requestedHeight = 0; // the layout's own height once the size has changed since the reset

private:
    // What one size's layout says, each condition of the loop apart.
    struct SizeVerdict
    {
        bool tooTall = false;          // taller than the cell
        bool tooWide = false;          // wider than the cell
        bool characterTooWide = false; // ... by a line of one character wider than a line
        bool wordRuleOpen = false;     // the long-word rule counts it too big (while it holds)
        bool wordWhole = false;        // ... and the longest word stands whole, which ends the rule
        int h = 0;
        int w = 0;
        int contentHeight = 0;
    };
    SizeVerdict Judge(const std::string& text);

    // The first size on the loop's way down from fontSize at which a line fits the cell's height
    // (at most 10 steps of one point above the smallest size).
    int FirstSizeALineFits(const std::string& text);

    TextMeasurer& measurer_;
    int cellWidth_;
    int cellHeight_;
    bool sizeChanged_ = false;
};
