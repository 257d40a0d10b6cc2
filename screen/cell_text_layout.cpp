#include "screen/cell_text_layout.h"

#include "platform/controls/app_controls.h"
#include "platform/qt_strings.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLine>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// A text cell holds at most this many characters; the rest is cut.
constexpr qsizetype kMaxTextLength = 63000;

// A word up to this long costs Qt's own wrap nothing worth saving.
constexpr qsizetype kShortWord = 64;

QString WithLineSeparators(const QString& text)
{
    QString result = text.left(kMaxTextLength);
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QChar(u'\r'), QChar(u'\n'));
    result.replace(QChar(u'\n'), QChar::LineSeparator);
    return result;
}

// Where the word that a line starts with may end at the earliest: the next blank or line break
// opportunity after the line's start (a few more places than Qt's wrap ends a word at, never
// fewer). Lines inside one long word all share its end, so that is found once.
class WordEnds
{
public:
    explicit WordEnds(const QString& text) : text_(text) {}

    qsizetype After(qsizetype from)
    {
        if (from >= knownFrom_ && from < knownEnd_)
            return knownEnd_;
        const qsizetype size = text_.size();
        const qsizetype quickEnd = std::min(size, from + kShortWord);
        for (qsizetype p = from + 1; p <= quickEnd; ++p) {
            if (p == size || text_[p].isSpace())
                return p;
        }
        if (!breaks_)
            breaks_.emplace(QTextBoundaryFinder::Line, text_);
        breaks_->setPosition(from);
        qsizetype end = breaks_->toNextBoundary();
        if (end < 0)
            end = size;
        for (qsizetype p = quickEnd; p < end; ++p) {
            if (text_[p].isSpace()) {
                end = p;
                break;
            }
        }
        knownFrom_ = from;
        knownEnd_ = end;
        return end;
    }

private:
    const QString& text_;
    std::optional<QTextBoundaryFinder> breaks_;
    qsizetype knownFrom_ = 0;
    qsizetype knownEnd_ = 0;
};

// Qt's wrap fills a line word by word and, when the line's first word alone is wider than the
// line, lays the line out again breaking anywhere. Seeing that the word is too wide costs it a
// pass to the word's end, on every line of a word many lines long: seconds for 63,000 letters
// without a blank. A line whose first word is long is first broken anywhere a line height wider
// than the text: when even that ends inside the word, the word is wider than the line by more
// than any glyph overhangs it, Qt's wrap would end breaking anywhere, and the line is broken
// anywhere at its own width at once. Every other line goes through Qt's wrap itself.
void WrapLine(QTextLayout& layout, QTextLine& line, int width, int lineHeight, WordEnds& wordEnds)
{
    QTextOption option = layout.textOption();
    const qsizetype from = line.textStart();
    const qsizetype wordEnd = wordEnds.After(from);
    if (wordEnd - from > kShortWord) {
        option.setWrapMode(QTextOption::WrapAnywhere);
        layout.setTextOption(option);
        line.setLineWidth(width + lineHeight);
        const bool wordTooWide = from + line.textLength() < wordEnd;
        if (wordTooWide)
            line.setLineWidth(width);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        if (wordTooWide)
            return;
    }
    line.setLineWidth(width);
}

} // namespace

QFont CellFont(FontSpec font, int points)
{
    font.setSize(points);
    QFont result = ToQFont(font);
    // Kerning and hinting stay as Qt chooses; only the size follows the fit.
    return result;
}

void CellTextLayout::Build(const QString& text, const QFont& font, int wrapWidth, int heightLimit)
{
    text_ = WithLineSeparators(text);
    wrapWidth_ = std::max(1, wrapWidth);
    layout_ = std::make_unique<QTextLayout>(text_, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_->setTextOption(option);
    layout_->setCacheEnabled(true);

    const QFontMetrics metrics(font);
    lineHeight_ = metrics.height();
    leading_ = std::max(0, metrics.leading());

    WordEnds wordEnds(text_);
    complete_ = true;
    long long lines = 0;
    layout_->beginLayout();
    int y = 0;
    for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
        WrapLine(*layout_, line, wrapWidth_, lineHeight_, wordEnds);
        line.setPosition(QPointF(0, y));
        y += lineHeight_ + leading_;
        ++lines;
        const bool endsText = line.textStart() + line.textLength() >= text_.size();
        if (!endsText && lines * lineHeight_ + (lines - 1) * leading_ > heightLimit) {
            complete_ = false;
            break;
        }
    }
    layout_->endLayout();

    lineCount_ = layout_->lineCount();
    // A final empty line (after a closing line break) is not counted.
    if (complete_ && lineCount_ > 1 && layout_->lineAt(lineCount_ - 1).textLength() == 0)
        --lineCount_;
}

// Broken anywhere a line height wider than the text (no glyph overhangs a line by more), each line
// holds as many characters as fit from where it starts, and the next character would not fit in
// the text width even without an overhang. A line of the cell's own layout, whose characters fit
// in the text width, starts inside one of these lines and so ends inside the next; at a larger
// size every character is wider. So it holds at most two of these lines' worth, and then its
// trailing blanks, at most the longest run of blanks.
int MostCharactersOnALine(const QString& text, const QFont& font, int wrapWidth)
{
    const QString laidOut = WithLineSeparators(text);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    const qreal width = std::max(1, wrapWidth) + QFontMetricsF(font).height();
    auto characters = [&](qsizetype from, qsizetype to) {
        qsizetype count = 0;
        for (qsizetype i = from; i < to; ++i)
            count += laidOut[i].isLowSurrogate() ? 0 : 1;
        return count;
    };
    qsizetype most = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        qsizetype end = line.textStart() + line.textLength();
        while (end > line.textStart() && laidOut[end - 1].isSpace())
            --end;
        most = std::max(most, characters(line.textStart(), end));
    }
    layout.endLayout();
    qsizetype blanks = 0;
    for (qsizetype i = 0, run = 0; i < laidOut.size(); ++i) {
        run = laidOut[i].isSpace() && laidOut[i] != QChar::LineSeparator ? run + 1 : 0;
        blanks = std::max(blanks, run);
    }
    return static_cast<int>(std::min<qsizetype>(INT_MAX, 2 * most + blanks));
}

int CellTextLayout::Height() const
{
    return lineCount_ == 0 ? 0 : lineCount_ * lineHeight_ + (lineCount_ - 1) * leading_;
}

TextMeasurement CellTextLayout::Measurement() const
{
    TextMeasurement m;
    m.lineHeight = lineHeight_;
    m.externalLeading = leading_;
    m.contentHeight = Height();
    m.lines.reserve(lineCount_);
    for (int i = 0; i < lineCount_; ++i) {
        const QTextLine line = layout_->lineAt(i);
        QString lineText = text_.mid(line.textStart(), line.textLength());
        if (lineText.endsWith(QChar::LineSeparator))
            lineText.chop(1);
        m.lines.push_back({vl::ToStdString(lineText), static_cast<int>(std::ceil(line.naturalTextWidth()))});
    }
    return m;
}

void CellTextLayout::Draw(QPainter& painter, QPointF topLeft, const QColor& colour) const
{
    if (!layout_)
        return;
    painter.save();
    painter.setPen(colour);
    for (int i = 0; i < lineCount_; ++i)
        layout_->lineAt(i).draw(&painter, topLeft);
    painter.restore();
}

TextMeasurement QtTextMeasurer::Measure(const std::string& text, int points, int wrapWidth, int heightLimit)
{
    if (text != text_) {
        text_ = text;
        qtext_ = vl::ToQString(text);
    }
    CellTextLayout layout;
    layout.Build(qtext_, CellFont(font_, points), wrapWidth, heightLimit);
    return layout.Measurement();
}

int QtTextMeasurer::MostCharactersOnALine(const std::string& text, int points, int wrapWidth)
{
    if (text != text_) {
        text_ = text;
        qtext_ = vl::ToQString(text);
    }
    return ::MostCharactersOnALine(qtext_, CellFont(font_, points), wrapWidth);
}

int QtTextMeasurer::LineHeight(int points)
{
    // The line height CellTextLayout spaces its lines by.
    return QFontMetrics(CellFont(font_, points)).height();
}
