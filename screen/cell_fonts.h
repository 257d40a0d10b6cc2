// What a text cell needs of the program to choose its font: the cells only copy these fonts.
#pragma once

#include "platform/controls/font_spec.h"

#include <optional>

class CellFontSource
{
public:
    virtual ~CellFontSource() = default;
    // A random one of the enabled quote font slots (slot 1 when none is enabled).
    virtual FontSpec ChooseRandomFont() = 0;
    // The date font when its own font is switched on, else nothing (the cell then takes a random one).
    virtual std::optional<FontSpec> DateFont() = 0;
};
