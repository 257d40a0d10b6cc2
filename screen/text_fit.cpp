#include "screen/text_fit.h"

#include <algorithm>
#include <map>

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

namespace {

// The sizes the shrink loop measures, counted from its first: down by 2 from 18 up, by 1 below,
// the last one at or below the smallest size.
class LoopSizes
{
public:
    explicit LoopSizes(int first) : first_(first)
    {
        stepsOfTwo_ = first >= kStepsOfTwoDownTo ? (first - kStepsOfTwoDownTo) / 2 + 1 : 0;
        lowestOfTwo_ = first - 2 * stepsOfTwo_;
        last_ = first <= TextFitter::kSmallestSize ? 0 : stepsOfTwo_ + (lowestOfTwo_ - TextFitter::kSmallestSize);
    }
    int At(int k) const { return k < stepsOfTwo_ ? first_ - 2 * k : lowestOfTwo_ - (k - stepsOfTwo_); }
    int Last() const { return last_; }
    // The first of them at or below `size`, a size under 18.
    int FirstAtMost(int size) const
    {
        if (first_ <= size)
            return 0;
        return lowestOfTwo_ <= size ? stepsOfTwo_ : stepsOfTwo_ + (lowestOfTwo_ - size);
    }

private:
    int first_;
    int stepsOfTwo_;
    int lowestOfTwo_; // the first size under 18 (the first size itself when it is under 18)
    int last_;
};

} // namespace

// The loop measures every size on its way down and stops at the first that fits. Its answer is
// found measuring few of them, each of its conditions used for what it is:
// - Too tall for the cell: a smaller size never needs more height, so the sizes too tall are the
//   first ones, and a bisection finds the first that is not.
// - Too wide: a line is wider than the text width where one character alone is wider than a line,
//   which stays so at every larger size, and where Qt's wrap lets a line's last glyph overhang it
//   by a pixel, at any size, none before or after it in particular. A run of the first kind is
//   bisected; sizes of the second kind are passed over as the loop passes them, one by one (they
//   are rare and seldom two in a row).
// - The long-word rule is met at a size when a line is 8 characters longer than the longest word
//   or when the word stands whole; the loop ends there, or one size on when only the word stood
//   whole (the rule is then off). It is not monotone: a word with a hyphen or a CJK letter in it
//   can stand whole at one size and be broken at a smaller one. So from the first size not too
//   tall the sizes are judged one by one, as the loop does, except those at which no line holds
//   as many characters as the word (the measurer's bound): the rule cannot be met there, they are
//   the first ones (a smaller size never holds fewer characters on a line), and a bisection passes
//   over them; when no line holds the word at 11, the easiest size, the rule is met nowhere above
//   10, where it stops applying. A word longer than a line thus costs one measure at 11.
// The first size is measured by its lines alone (the layout's own height counts from the first
// step on), so it is judged apart. A verdict is taken in the state the loop has at that size, and
// the fit ends in the state of the loop's last measure.
void TextFitter::ShrinkToFit(bool placeVertically, int bias, const std::string& text, int sizePercent)
{
    requestedHeight = 0;
    sizeChanged_ = false;
    const int first = FirstSizeALineFits(text);
    const bool skipped = first != fontSize;
    const LoopSizes sizes(first);
    std::map<int, SizeVerdict> verdicts;
    auto verdict = [&](int k) -> const SizeVerdict& {
        auto found = verdicts.find(k);
        if (found == verdicts.end()) {
            requestedHeight = 0;
            fontSize = sizes.At(k);
            sizeChanged_ = k > 0 || skipped;
            found = verdicts.emplace(k, Judge(text)).first;
        }
        return found->second;
    };
    const int last = sizes.Last();
    const int longestWord = LongestWordLength(text);
    const int wrapWidth = std::max(1, cellWidth_ - margins.left - margins.right);
    auto lineCanHoldWord = [&](int k) {
        return measurer_.MostCharactersOnALine(text, sizes.At(k), wrapWidth) >= longestWord;
    };
    auto firstNotTooWide = [&](int k) {
        while (k < last && verdict(k).tooWide) {
            if (!verdict(k).characterTooWide) {
                ++k;
                continue;
            }
            // A character wider than a line is wider at every larger size too: the sizes it
            // makes too wide are a run, galloped over and then bisected.
            int wide = k;
            int next = k + 1;
            for (int step = 2; next < last && verdict(next).characterTooWide; step *= 2) {
                wide = next;
                next = std::min(last, k + step);
            }
            if (verdict(next).characterTooWide)
                return last;
            while (next - wide > 1) {
                const int middle = wide + (next - wide) / 2;
                (verdict(middle).characterTooWide ? wide : next) = middle;
            }
            k = next;
        }
        return k;
    };

    auto loopEnd = [&]() -> int {
        const SizeVerdict& start = verdict(0);
        const bool startFits = !start.tooTall && !start.tooWide;
        if (startFits && !start.wordRuleOpen)
            return 0;
        if (last == 0 || cellWidth_ < kNarrowestText) // nothing after it, or never narrow enough
            return last;
        int notTall = 1;
        if (verdict(1).tooTall) {
            if (verdict(last).tooTall)
                return last;
            int tooTall = 1;
            notTall = last;
            while (notTall - tooTall > 1) {
                const int middle = tooTall + (notTall - tooTall) / 2;
                (verdict(middle).tooTall ? tooTall : notTall) = middle;
            }
        }
        if (startFits && start.wordWhole) // the rule is off from the first size on
            return firstNotTooWide(notTall);
        // Sizes at which no line holds as many characters as the longest word are passed over:
        // the rule needs at least that many on a line, whether the word stands whole or a line
        // is 8 characters longer. Smaller sizes hold more, so they are the last ones.
        int scanFrom = notTall;
        const int ruleOff = sizes.FirstAtMost(kWordRuleAbove);
        if (scanFrom < ruleOff && !lineCanHoldWord(scanFrom)) {
            int cannot = scanFrom;
            scanFrom = ruleOff;
            // When no line holds the word at 11, no line does at any size above.
            if (scanFrom - 1 > cannot)
                (lineCanHoldWord(scanFrom - 1) ? scanFrom : cannot) = scanFrom - 1;
            while (scanFrom - cannot > 1) {
                const int middle = cannot + (scanFrom - cannot) / 2;
                (lineCanHoldWord(middle) ? scanFrom : cannot) = middle;
            }
        }
        for (int k = scanFrom;; ++k) {
            k = firstNotTooWide(k);
            const SizeVerdict& v = verdict(k);
            if (k == last || !v.wordRuleOpen)
                return k;
            if (v.wordWhole)
                return firstNotTooWide(k + 1);
        }
    };

    const int end = loopEnd();
    const SizeVerdict& final = verdict(end);
    fontSize = sizes.At(end);
    requestedHeight = end > 0 || skipped ? final.contentHeight : 0;
    sizeChanged_ = false;
    const int h = final.h;

    if (sizePercent > 0)
        fontSize = std::max(kSmallestSize, sizePercent * fontSize / 100);
    if (placeVertically) {
        const int free = (cellHeight_ - h) / 2;
        if (free > 0 && bias >= 0 && bias <= 100)
            margins.top += free - free * bias / 100;
    }
}

void TextFitter::StepTo(int points)
{
    fontSize = points;
    sizeChanged_ = true;
}

bool TextFitter::MeasureText(int& h, int& w, const std::string& text, bool& wordCheck)
{
    const SizeVerdict v = Judge(text);
    h = v.h;
    w = v.w;
    if (v.tooTall || v.tooWide)
        return true;
    if (!wordCheck || !v.wordRuleOpen)
        return false;
    // Once the word stands whole, one step more and the rule is done for this fit.
    if (v.wordWhole)
        wordCheck = false;
    return true;
}

TextFitter::SizeVerdict TextFitter::Judge(const std::string& text)
{
    const int vm = margins.top + margins.bottom;
    const int hm = margins.left + margins.right;
    // Lines below the cell's height change nothing: the text is too big with them or without,
    // and the height they give places nothing.
    const TextMeasurement m = measurer_.Measure(text, fontSize, std::max(1, cellWidth_ - hm), cellHeight_ - vm);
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

    SizeVerdict v;
    v.contentHeight = m.contentHeight;
    const int needH = kSlack + vm + textH;
    const int needW = std::max(kNarrowestText, hm + widest);
    v.h = needH - kSlack;
    v.w = needW;
    v.tooTall = cellHeight_ < needH;
    v.tooWide = cellWidth_ < needW;
    if (v.tooWide && cellWidth_ >= kNarrowestText) {
        const int wrapWidth = cellWidth_ - hm;
        for (const MeasuredLine& line : m.lines) {
            const std::size_t end = line.text.find_last_not_of(" \t");
            if (line.width > wrapWidth && end != std::string::npos && CharacterCount(line.text.substr(0, end + 1)) == 1)
                v.characterTooWide = true;
        }
    }
    // A layout cut at the cell's height is too tall: its lines say nothing of the word.
    if (v.tooTall || fontSize <= kWordRuleAbove)
        return v;

    const int longestWord = LongestWordLength(text);
    int longestLine = 0;
    int longestWordInLines = 0;
    for (const MeasuredLine& line : m.lines) {
        longestLine = std::max(longestLine, CharacterCount(line.text));
        longestWordInLines = std::max(longestWordInLines, LongestWordLength(line.text));
    }
    v.wordRuleOpen = longestLine < longestWord + kWordMargin;
    v.wordWhole = longestWordInLines >= longestWord;
    return v;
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
