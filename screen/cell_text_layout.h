// A text laid out the way a text cell measures and draws it: plain text, word wrap at the text
// width (a word longer than the width breaks anywhere), lines centred and spaced by the font's
// line height plus its external leading. Measuring and drawing share this one layout, so the fit
// and the picture on screen always agree.
#pragma once

#include "platform/controls/font_spec.h"
#include "screen/text_fit.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextLayout>

#include <memory>

class QPainter;

class CellTextLayout
{
public:
    // Lays `text` out; CR LF, CR and LF all break lines.
    void Build(const QString& text, const QFont& font, int wrapWidth);

    // The block's height: line count x line height plus the leading between lines.
    int Height() const;
    TextMeasurement Measurement() const;

    // Draws the block with its top-left corner at `topLeft`, in `colour`.
    void Draw(QPainter& painter, QPointF topLeft, const QColor& colour) const;

private:
    std::unique_ptr<QTextLayout> layout_;
    QString text_;
    int lineCount_ = 0;
    int lineHeight_ = 0;
    int leading_ = 0;
    int wrapWidth_ = 0;
};

// A measurer over CellTextLayout in one font face (the font's size is replaced per measure).
class QtTextMeasurer : public TextMeasurer
{
public:
    explicit QtTextMeasurer(const FontSpec& font) : font_(font) {}
    TextMeasurement Measure(const std::string& text, int points, int wrapWidth) override;
    int LineHeight(int points) override;

private:
    FontSpec font_;
    std::string text_;
    QString qtext_;
};

// The Qt font of a stored font at a point size (pixels at the stored density).
QFont CellFont(FontSpec font, int points);
