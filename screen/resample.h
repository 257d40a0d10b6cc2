// Resampling of 4-byte pixels (each byte resampled on its own): a rectangle of a source bitmap
// rendered into a whole target bitmap with one of the image cell's filters. No Qt here, so the
// benchmarks can compare it with other resamplers directly.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ResampleFilter {
    None,       // nearest pixel
    FastLinear, // linear between the two nearest pixels, whatever the scale
    Bilinear,   // triangle filter, widened when shrinking so every source pixel counts
    Bell,       // quadratic Bell filter (support 1.5), widened when shrinking
};

struct PixelSource
{
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0; // bytes per row
};

struct PixelTarget
{
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
};

// The source rectangle in source pixels; fractional edges allowed. Parts of the rectangle outside
// the source take the nearest edge pixel. Nothing happens for an empty source or target.
struct SourceRect
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

void Resample(const PixelSource& source, const SourceRect& rect, const PixelTarget& target, ResampleFilter filter);
