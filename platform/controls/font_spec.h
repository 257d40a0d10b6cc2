// The eight stored values of a font, kept as the settings file writes them. Qt's font has no
// charset or orientation and no colour, so the settings keep this record and build a QFont from it.
#pragma once

#include <cstdint>
#include <string>

struct FontSpec
{
    enum Style : unsigned { Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };
    enum class Pitch { Default, Variable, Fixed };

    // Sizes and heights convert at this density, as the stored defaults do.
    static constexpr int pixelsPerInch = 96;

    int charset = 1;        // 1: default character set
    std::int32_t color = 0; // 0x00BBGGRR; 255 is red
    int height = -11;       // negative: character height in pixels
    std::string name = "Tahoma";
    int orientation = 0; // tenths of a degree
    Pitch pitch = Pitch::Default;
    unsigned style = 0; // Style bits

    // Point size from the height, and the height a point size gives (rounded like MulDiv).
    int size() const { return -MulDiv(height, 72, pixelsPerInch); }
    void setSize(int points) { height = -MulDiv(points, pixelsPerInch, 72); }

    bool operator==(const FontSpec&) const = default;

    // a * b / c rounded half away from zero.
    static int MulDiv(int a, int b, int c)
    {
        if (c == 0)
            return -1;
        const long long product = static_cast<long long>(a) * b;
        const long long half = (c > 0 ? c : -c) / 2;
        const bool negative = (product < 0) != (c < 0);
        const long long magnitude = ((product < 0 ? -product : product) + half) / (c > 0 ? c : -c);
        return static_cast<int>(negative ? -magnitude : magnitude);
    }
};

// A font given by name, size in points, colour and style bits, the rest at their defaults.
inline FontSpec MakeFontSpec(const std::string& name, int points, std::int32_t color, unsigned style)
{
    FontSpec font;
    font.name = name;
    font.setSize(points);
    font.color = color;
    font.style = style;
    return font;
}
