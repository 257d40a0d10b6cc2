#include "screen/cell_text_layout.h"

#include "platform/controls/app_controls.h"
#include "platform/qt_strings.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace {

// A text cell holds at most this many characters; the rest is cut.
constexpr qsizetype kMaxTextLength = 63000;

QString WithLineSeparators(const QString& text)
{
    QString result = text.left(kMaxTextLength);
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QChar(u'\r'), QChar(u'\n'));
    result.replace(QChar(u'\n'), QChar::LineSeparator);
    return result;
}

} // namespace

QFont CellFont(FontSpec font, int points)
{
    font.setSize(points);
    QFont result = ToQFont(font);
    // Kerning and hinting stay as Qt chooses; only the size follows the fit.
    return result;
}

void CellTextLayout::Build(const QString& text, const QFont& font, int wrapWidth)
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

    layout_->beginLayout();
    int y = 0;
    for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
        line.setLineWidth(wrapWidth_);
        line.setPosition(QPointF(0, y));
        y += lineHeight_ + leading_;
    }
    layout_->endLayout();

    lineCount_ = layout_->lineCount();
    // A final empty line (after a closing line break) is not counted.
    if (lineCount_ > 1 && layout_->lineAt(lineCount_ - 1).textLength() == 0)
        --lineCount_;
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

TextMeasurement QtTextMeasurer::Measure(const std::string& text, int points, int wrapWidth)
{
    if (text != text_) {
        text_ = text;
        qtext_ = vl::ToQString(text);
    }
    CellTextLayout layout;
    layout.Build(qtext_, CellFont(font_, points), wrapWidth);
    return layout.Measurement();
}

int QtTextMeasurer::LineHeight(int points)
{
    // The line height CellTextLayout spaces its lines by.
    return QFontMetrics(CellFont(font_, points)).height();
}
