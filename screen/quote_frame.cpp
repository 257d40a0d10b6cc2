#include "screen/quote_frame.h"

#include "screen/cell_fonts.h"

TQuoteFrame::TQuoteFrame(CellFontSource& fonts, QWidget* owner) : TSBaseFrame(owner), fonts_(fonts) {}

TQuoteFrame::~TQuoteFrame() = default;

void TQuoteFrame::DoSetAndFitText(const std::string& text, int start)
{
    sourceText = text;
    startFontSize = start;
    shownText = TransformText(text);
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

void TQuoteFrame::UpdateText(const std::string& text, bool)
{
    shownText = text;
}

TDateFrame::TDateFrame(CellFontSource& fonts, QWidget* owner) : TQuoteFrame(fonts, owner) {}

bool TDateFrame::WantsFastUpdate()
{
    return true;
}

void TDateFrame::FastUpdate() {}

int TDateFrame::GetFontSizePercent()
{
    return 95;
}

std::string TDateFrame::TransformText(const std::string& text)
{
    return text;
}

FontSpec TDateFrame::ChooseFont()
{
    if (auto font = fonts_.DateFont())
        return *font;
    return fonts_.ChooseRandomFont();
}
