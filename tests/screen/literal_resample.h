// The separable resampler by its plain rule: every source row that the target reads is filtered
// across, then those rows are filtered down, each weight rounded to fixed point on its own. The
// reference that the resampler is held to on ordinary shapes, where it may differ only by the
// rounding of its pass order and of weights that do not add up to one.
#pragma once

#include "screen/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vl::test {

// Holds, for each target index, the first source index it reads and its weights in 22-bit fixed
// point.
struct LiteralAxis
{
    std::vector<int> first;
    std::vector<std::vector<std::int32_t>> weights;
};

inline LiteralAxis LiteralWeights(double start, double length, int sourceSize, int targetSize, ResampleFilter filter)
{
    // A triangle for every filter but Bell, which uses a quadratic B-spline reaching 1.5.
    auto kernel = [filter](double x) {
        x = std::fabs(x);
        if (filter != ResampleFilter::Bell)
            return x < 1.0 ? 1.0 - x : 0.0;
        return x < 0.5 ? 0.75 - x * x : (x < 1.5 ? 0.5 * (x - 1.5) * (x - 1.5) : 0.0);
    };
    const double scale = length / targetSize;
    // When shrinking (scale > 1) the kernel is stretched by the scale, so each output covers that
    // many source pixels. FastLinear is never stretched.
    const double widen = filter == ResampleFilter::FastLinear ? 1.0 : std::max(1.0, scale);
    const double reach = (filter == ResampleFilter::Bell ? 1.5 : 1.0) * widen;
    // Caps the window: a reach of 1.5 gives ceil 2, so 5 taps.
    const int taps = int(std::ceil(reach)) * 2 + 1;
    LiteralAxis axis;
    for (int i = 0; i < targetSize; ++i) {
        // The target pixel's centre in source coordinates; source pixel k has its centre at k +
        // 0.5.
        const double centre = start + (i + 0.5) * scale;
        int lo = std::max(int(std::floor(centre - reach)), 0);
        int hi = std::min(int(std::ceil(centre + reach)), sourceSize);
        // A window lying wholly outside the source falls back to the nearest source pixel, clamped
        // to the edge.
        if (hi <= lo) {
            lo = std::clamp(int(std::floor(centre)), 0, sourceSize - 1);
            hi = lo + 1;
        }
        hi = std::min(hi, lo + taps);
        std::vector<double> raw;
        double total = 0;
        for (int k = lo; k < hi; ++k) {
            raw.push_back(kernel((k + 0.5 - centre) / widen));
            total += raw.back();
        }
        // If every weight is zero, the pixel under the centre takes all of the weight.
        if (total <= 0) {
            std::fill(raw.begin(), raw.end(), 0.0);
            raw[std::clamp(int(std::floor(centre)), lo, hi - 1) - lo] = 1.0;
            total = 1.0;
        }
        std::vector<std::int32_t> fixed;
        for (double w : raw)
            fixed.push_back(std::int32_t(std::lround(w / total * (1 << 22))));
        axis.first.push_back(lo);
        axis.weights.push_back(fixed);
    }
    return axis;
}

inline std::uint8_t LiteralClamp(std::int32_t value)
{
    // Adding 1 << 21 before the shift rounds to nearest; the result is then clamped to 0..255.
    return std::uint8_t(std::clamp((value + (1 << 21)) >> 22, 0, 255));
}

inline void LiteralResample(const PixelSource& source, const SourceRect& rect, const PixelTarget& target,
                            ResampleFilter filter)
{
    const LiteralAxis across = LiteralWeights(rect.x, rect.width, source.width, target.width, filter);
    const LiteralAxis down = LiteralWeights(rect.y, rect.height, source.height, target.height, filter);
    // Holds one entry per source row, filtered across at the target width. A row is filled only
    // when a target row first reads it, and unread rows stay empty.
    std::vector<std::vector<std::uint8_t>> rows(source.height); // filtered across, as they are needed
    for (int y = 0; y < target.height; ++y) {
        for (int channel = 0; channel < 4; ++channel) {
            for (int x = 0; x < target.width; ++x) {
                std::int32_t sum = 0;
                for (std::size_t k = 0; k < down.weights[y].size(); ++k) {
                    const int row = down.first[y] + int(k);
                    // The first read of a row filters all four channels of it at once.
                    if (rows[row].empty()) {
                        rows[row].resize(std::size_t(target.width) * 4);
                        const std::uint8_t* in = source.data + row * source.stride;
                        for (int c = 0; c < 4; ++c)
                            for (int t = 0; t < target.width; ++t) {
                                std::int32_t acrossSum = 0;
                                for (std::size_t j = 0; j < across.weights[t].size(); ++j)
                                    acrossSum += in[(across.first[t] + int(j)) * 4 + c] * across.weights[t][j];
                                rows[row][t * 4 + c] = LiteralClamp(acrossSum);
                            }
                    }
                    sum += rows[row][x * 4 + channel] * down.weights[y][k];
                }
                // Target pixels are assumed to be 4 bytes each, as the source pixels are.
                target.data[y * target.stride + x * 4 + channel] = LiteralClamp(sum);
            }
        }
    }
}

} // namespace vl::test
