// The text cells' fonts, read from the options dialog's font slots at the moment a cell asks.
#pragma once

#include "screen/cell_fonts.h"

class OptionsCellFonts : public CellFontSource
{
public:
    FontSpec ChooseRandomFont() override;
    std::optional<FontSpec> DateFont() override;
};

// The one instance the main window hands to its text cells.
OptionsCellFonts& TheOptionsCellFonts();
