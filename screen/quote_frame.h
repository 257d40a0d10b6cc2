// Quote and date cells: one text fitted as large as it goes in the cell's rectangle. A date cell's
// text is a time format, redrawn whenever the formatted time changes.
#pragma once

#include "platform/controls/font_spec.h"
#include "screen/cell_text_layout.h"
#include "screen/sbase_frame.h"
#include "screen/text_fit.h"

#include <string>

class CellFontSource;

class TQuoteFrame : public TSBaseFrame
{
public:
    // fonts must outlive the cell.
    explicit TQuoteFrame(CellFontSource& fonts, QWidget* owner = nullptr);
    ~TQuoteFrame() override;

    // The show builder's entry, called once right after placement (start size 0: the font's own).
    void DoSetAndFitText(const std::string& text, int startFontSize);

    virtual int GetFontSizePercent();
    virtual std::string TransformText(const std::string& text);
    virtual FontSpec ChooseFont();
    virtual void UpdateText(const std::string& text, bool refit);

    // A new font from ChooseFont, margins of a fifteenth, the shrink loop, the vertical placement.
    void FitText(const std::string& text, int start);
    void ShrinkToFit(bool placeVertically, int bias, const std::string& text);
    bool MeasureText(int& h, int& w, const std::string& text, bool& wordCheck);
    static int LongestWordLength(const std::string& text);

    // The font on display (its size is the fitted one) and the text's rectangle in the cell.
    const FontSpec& ShownFont() const { return font_; }
    int FontSize() const { return fontSize_; }
    QRect TextRect() const;

    std::string sourceText; // as handed in, trimmed (a date cell: the time format)
    std::string shownText;  // TransformText of the source
    int startFontSize = 0;
    int requestedHeight = 0;

protected:
    void paintEvent(QPaintEvent* event) override;

    CellFontSource& fonts_;

private:
    TextFitter MakeFitter(QtTextMeasurer& measurer);
    void TakeFitterState(const TextFitter& fitter);
    void LayOutShownText(const std::string& text);

    FontSpec font_;
    int fontSize_ = 0;
    TextMargins margins_;
    CellTextLayout layout_;
};

class TDateFrame : public TQuoteFrame
{
public:
    explicit TDateFrame(CellFontSource& fonts, QWidget* owner = nullptr);

    bool WantsFastUpdate() override;
    void FastUpdate() override;
    int GetFontSizePercent() override;
    std::string TransformText(const std::string& text) override;
    FontSpec ChooseFont() override;
};
