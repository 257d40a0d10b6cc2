/*
 * Shows one trimmed text in a cell, fitted to the cell and drawn inside margins. DoSetAndFitText
 * stores the source and its transformed form, then FitText picks a font and runs a TextFitter. The
 * fitter gets a copy of the cell's size, font size, margins and requested height, and its results
 * are copied back. The text is then laid out once and painted from that layout, clipped to the
 * margin rectangle. A date cell formats the current time from its source and relays it out without
 * refitting.
 */
#include "screen/quote_frame.h"

#include "platform/controls/app_controls.h"
#include "platform/qt_strings.h"
#include "screen/cell_fonts.h"
#include "utility/zk_text_qt.h"

#include <QPainter>

TQuoteFrame::TQuoteFrame(CellFontSource& fonts, QWidget* owner) : TSBaseFrame(owner), fonts_(fonts)
{
    // The text is drawn, never edited or clicked: input passes through to the main window.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    resize(868, 624);
}

TQuoteFrame::~TQuoteFrame() = default;

void TQuoteFrame::DoSetAndFitText(const std::string& text, int start)
{
    // Trimmed once here, so later TransformText calls on sourceText, including FastUpdate's, start
    // from the trimmed text.
    sourceText = vl::ToStdString(ZK_TrimText(vl::ToQString(text)));
    startFontSize = start;
    shownText = TransformText(sourceText);
    FitText(shownText, start);
}

int TQuoteFrame::GetFontSizePercent()
{
    return 0;
}

std::string TQuoteFrame::TransformText(const std::string& text)
{
    return text;
}

FontSpec TQuoteFrame::ChooseFont()
{
    return fonts_.ChooseRandomFont();
}

void TQuoteFrame::FitText(const std::string& text, int start)
{
    font_ = ChooseFont();
    // A start of zero or less falls back to the chosen font's own size: start 0 with a size-40
    // font fits from 40.
    fontSize_ = start > 0 ? start : font_.size();
    QtTextMeasurer measurer(font_);
    // MakeFitter and TakeFitterState bracket every fitter use, so fit state carries over between
    // calls.
    TextFitter fitter = MakeFitter(measurer);
    fitter.Fit(text, fontSize_, GetFontSizePercent());
    // Must come before the layout, which reads the fitted fontSize_ and the margins.
    TakeFitterState(fitter);
    LayOutShownText(text);
}

void TQuoteFrame::ShrinkToFit(bool placeVertically, int bias, const std::string& text)
{
    QtTextMeasurer measurer(font_);
    TextFitter fitter = MakeFitter(measurer);
    fitter.ShrinkToFit(placeVertically, bias, text, GetFontSizePercent());
    TakeFitterState(fitter);
}

bool TQuoteFrame::MeasureText(int& h, int& w, const std::string& text, bool& wordCheck)
{
    QtTextMeasurer measurer(font_);
    TextFitter fitter = MakeFitter(measurer);
    const bool tooBig = fitter.MeasureText(h, w, text, wordCheck);
    // State is copied back even when the text is reported too big.
    TakeFitterState(fitter);
    return tooBig;
}

int TQuoteFrame::LongestWordLength(const std::string& text)
{
    return TextFitter::LongestWordLength(text);
}

TextFitter TQuoteFrame::MakeFitter(QtTextMeasurer& measurer)
{
    TextFitter fitter(measurer, width(), height());
    fitter.fontSize = fontSize_;
    fitter.margins = margins_;
    fitter.requestedHeight = requestedHeight;
    return fitter;
}

void TQuoteFrame::TakeFitterState(const TextFitter& fitter)
{
    fontSize_ = fitter.fontSize;
    margins_ = fitter.margins;
    requestedHeight = fitter.requestedHeight;
    // Keeps font_ at the fitted size, which ShownFont and the layout use.
    font_.setSize(fontSize_);
}

void TQuoteFrame::UpdateText(const std::string& text, bool refit)
{
    // Unchanged text skips the layout and the repaint, so a date cell redraws only when its
    // formatted time changes.
    if (text == shownText)
        return;
    // One repaint for the new text, none in between.
    setUpdatesEnabled(false);
    if (refit)
        FitText(text, startFontSize);
    else
        LayOutShownText(text);
    shownText = text;
    setUpdatesEnabled(true);
    update();
}

QRect TQuoteFrame::TextRect() const
{
    // Margins are subtracted from the cell: for a width of 868 with left and right margins of 10
    // each, the width is 848.
    return QRect(margins_.left, margins_.top, width() - margins_.left - margins_.right,
                 height() - margins_.top - margins_.bottom);
}

void TQuoteFrame::LayOutShownText(const std::string& text)
{
    // Lines below the text's rectangle are clipped away: they are not laid out.
    const QRect textRect = TextRect();
    layout_.Build(vl::ToQString(text), CellFont(font_, fontSize_), textRect.width(), textRect.height());
    update();
}

void TQuoteFrame::paintEvent(QPaintEvent*)
{
    // Colour none: only the text is drawn, the main window's black shows around it.
    QPainter painter(this);
    const QRect textRect = TextRect();
    painter.setClipRect(textRect);
    layout_.Draw(painter, textRect.topLeft(), ColorRefToQColor(font_.color));
}

TDateFrame::TDateFrame(CellFontSource& fonts, QWidget* owner) : TQuoteFrame(fonts, owner) {}

bool TDateFrame::WantsFastUpdate()
{
    return true;
}

// Relays out with the current size and font, no refit.
void TDateFrame::FastUpdate()
{
    // A placed cell that is not revealed yet keeps its text.
    if (!isHidden())
        UpdateText(TransformText(sourceText), false);
}

int TDateFrame::GetFontSizePercent()
{
    return 95;
}

std::string TDateFrame::TransformText(const std::string& text)
{
    // The source text serves as the time format.
    return vl::ToStdString(ZK_FormatCurrentTime(vl::ToQString(text)));
}

FontSpec TDateFrame::ChooseFont()
{
    // The configured date font if there is one, else a random one as for quotes.
    if (auto font = fonts_.DateFont())
        return *font;
    return fonts_.ChooseRandomFont();
}
