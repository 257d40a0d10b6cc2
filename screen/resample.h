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

// Each target pixel's weights add up to exactly one, so a flat colour stays exactly that colour at
// any scale. Between its two passes it holds no more pixels than the larger of the source part
// and the target, and its time grows with their sizes. False when there was no memory for that
// work (the target is then not fully written); it never throws.
bool Resample(const PixelSource& source, const SourceRect& rect, const PixelTarget& target, ResampleFilter filter);
