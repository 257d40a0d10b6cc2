#include "screen/text_fit.h"

#include <algorithm>

namespace {

constexpr int kSlack = 20;            // pixels of height a fit keeps free
constexpr int kNarrowestText = 300;   // a text never counts as fitting in less width
constexpr int kWordMargin = 8;        // a line must be this many characters longer than the longest word
constexpr int kWordRuleAbove = 10;    // the long-word rule stops at this size
constexpr int kStepsOfTwoDownTo = 18; // sizes from here up shrink by 2 a step, smaller ones by 1

int CharacterCount(const std::string& text)
{
    int count = 0;
    for (unsigned char byte : text)
        count += (byte & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

} // namespace

TextFitter::TextFitter(TextMeasurer& measurer, int cellWidth, int cellHeight)
    : measurer_(measurer), cellWidth_(cellWidth), cellHeight_(cellHeight)
{}

void TextFitter::Fit(const std::string& text, int startPoints, int sizePercent)
{
    const int mx = cellWidth_ / 15;
    const int my = cellHeight_ / 15;
    margins = {mx, my, mx, my};
    fontSize = startPoints;
    const int bias = cellHeight_ > 800 ? 33 : 0;
    ShrinkToFit(true, bias, text, sizePercent);
}

int TextFitter::FirstSizeALineFits(const std::string& text)
{
    const int start = fontSize;
    if (start < kStepsOfTwoDownTo || text.find_first_not_of(" \t\r\n") == std::string::npos)
        return start;
    // The loop visits start, start - 2, ... down to the first size below 18 (the chain), then
    // every size below. A size is too big whatever the text when one line is taller than the
    // height left after the slack and the margins.
    const long long room = static_cast<long long>(cellHeight_) - kSlack - margins.top - margins.bottom;
    const int steps = (start - (kStepsOfTwoDownTo - 2)) / 2; // chain members above the lowest
    auto sizeAt = [&](int step) { return start - 2 * (steps - step); };
    auto lineFits = [&](int step) { return measurer_.LineHeight(sizeAt(step)) <= room; };
    // Counted from the chain's lowest member up; line heights grow with the size, so the sizes at
    // which a line fits are the lowest ones. Galloping up from the bottom never asks about sizes
    // far above the answer (a stored size may be absurd).
    if (!lineFits(0))
        return sizeAt(0);
    int fits = 0;
    int tooTall = steps + 1;
    for (int probe = 1; probe <= steps; probe = probe * 2 + 1) {
        if (!lineFits(probe)) {
            tooTall = probe;
            break;
        }
        fits = probe;
        if (probe > (steps - 1) / 2)
            break;
    }
    if (tooTall > steps) {
        if (fits == steps || lineFits(steps))
            return start;
        tooTall = steps;
    }
    while (tooTall - fits > 1) {
        const int middle = fits + (tooTall - fits) / 2;
        (lineFits(middle) ? fits : tooTall) = middle;
    }
    return sizeAt(fits);
}

void TextFitter::ShrinkToFit(bool placeVertically, int bias, const std::string& text, int sizePercent)
{
    requestedHeight = 0;
    sizeChanged_ = false;
    const int first = FirstSizeALineFits(text);
    if (first != fontSize) {
        fontSize = first;
        sizeChanged_ = true; // as if the loop had stepped down to it
    }
    bool wordCheck = true;
    int h = 0;
    int w = 0;
    while (MeasureText(h, w, text, wordCheck)) {
        const int s = fontSize;
        if (s <= kSmallestSize)
            break;
        fontSize = s >= kStepsOfTwoDownTo ? s - 2 : s - 1;
        sizeChanged_ = true;
    }
    if (sizePercent > 0)
        fontSize = std::max(kSmallestSize, sizePercent * fontSize / 100);
    if (placeVertically) {
        const int free = (cellHeight_ - h) / 2;
        if (free > 0 && bias >= 0 && bias <= 100)
            margins.top += free - free * bias / 100;
    }
}

bool TextFitter::MeasureText(int& h, int& w, const std::string& text, bool& wordCheck)
{
    const int vm = margins.top + margins.bottom;
    const int hm = margins.left + margins.right;
    const TextMeasurement m = measurer_.Measure(text, fontSize, std::max(1, cellWidth_ - hm));
    // The layout's own request arrives only once the size changed after the reset.
    if (sizeChanged_) {
        requestedHeight = m.contentHeight;
        sizeChanged_ = false;
    }

    const int n = static_cast<int>(m.lines.size());
    int textH = std::max(0, n * m.lineHeight + (n - 1) * m.externalLeading);
    int widest = 0;
    for (const MeasuredLine& line : m.lines)
        widest = std::max(widest, line.width);
    textH = std::max(textH, requestedHeight);

    const int needH = kSlack + vm + textH;
    const int needW = std::max(kNarrowestText, hm + widest);
    h = needH - kSlack;
    w = needW;
    if (cellHeight_ < needH || cellWidth_ < needW)
        return true;
    if (!wordCheck)
        return false;

    const int longestWord = LongestWordLength(text);
    int longestLine = 0;
    int longestWordInLines = 0;
    for (const MeasuredLine& line : m.lines) {
        longestLine = std::max(longestLine, CharacterCount(line.text));
        longestWordInLines = std::max(longestWordInLines, LongestWordLength(line.text));
    }
    if (longestLine < longestWord + kWordMargin && fontSize > kWordRuleAbove) {
        // Once the word stands whole, one step more and the rule is done for this fit.
        if (longestWordInLines >= longestWord)
            wordCheck = false;
        return true;
    }
    return false;
}

int TextFitter::LongestWordLength(const std::string& text)
{
    int longest = 0;
    int run = 0;
    for (char c : text) {
        const auto byte = static_cast<signed char>(c);
        if (byte == ' ' || byte < 27) {
            run = 0;
        } else {
            longest = std::max(longest, ++run);
        }
    }
    return longest;
}
