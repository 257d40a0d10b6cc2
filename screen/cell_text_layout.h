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

#include <climits>
#include <memory>

class QPainter;

class CellTextLayout
{
public:
    // Lays `text` out; CR LF, CR and LF all break lines. Lines stop once the block is taller than
    // `heightLimit` (what lies below it is never seen or needed), unless the text ends there.
    void Build(const QString& text, const QFont& font, int wrapWidth, int heightLimit = INT_MAX);

    // The block's height: line count x line height plus the leading between lines.
    int Height() const;
    TextMeasurement Measurement() const;
    // False when the lines stopped at the height limit before the text's end.
    bool Complete() const { return complete_; }

    // Draws the block with its top-left corner at `topLeft`, in `colour`.
    void Draw(QPainter& painter, QPointF topLeft, const QColor& colour) const;

private:
    std::unique_ptr<QTextLayout> layout_;
    QString text_;
    int lineCount_ = 0;
    int lineHeight_ = 0;
    int leading_ = 0;
    int wrapWidth_ = 0;
    bool complete_ = true;
};

// A measurer over CellTextLayout in one font face (the font's size is replaced per measure).
class QtTextMeasurer : public TextMeasurer
{
public:
    explicit QtTextMeasurer(const FontSpec& font) : font_(font) {}
    TextMeasurement Measure(const std::string& text, int points, int wrapWidth, int heightLimit) override;
    int LineHeight(int points) override;
    int MostCharactersOnALine(const std::string& text, int points, int wrapWidth) override;

private:
    FontSpec font_;
    std::string text_;
    QString qtext_;
};

// A number of characters that no line of `text` laid out by CellTextLayout in `font` (or in
// the same face at any larger size) holds more of, its trailing blanks included.
int MostCharactersOnALine(const QString& text, const QFont& font, int wrapWidth);

// The Qt font of a stored font at a point size (pixels at the stored density).
QFont CellFont(FontSpec font, int points);
