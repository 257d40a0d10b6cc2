#include "screen/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Weights are fixed-point with this many fraction bits; sums of 255 x weight stay in 32 bits.
constexpr int kPrecision = 22;
constexpr std::int32_t kHalf = 1 << (kPrecision - 1);

double Triangle(double x)
{
    x = std::fabs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

double Bell(double x)
{
    x = std::fabs(x);
    if (x < 0.5)
        return 0.75 - x * x;
    if (x < 1.5) {
        const double t = x - 1.5;
        return 0.5 * t * t;
    }
    return 0.0;
}

// For each target pixel of one axis: the first source pixel and its weights.
struct AxisWeights
{
    std::vector<int> first;
    std::vector<int> count;
    int taps = 0;                      // weights per target pixel (the widest)
    std::vector<std::int32_t> weights; // taps per target pixel, zero-padded
};

AxisWeights ComputeWeights(double start, double length, int sourceSize, int targetSize, ResampleFilter filter)
{
    const double scale = length / targetSize; // source pixels per target pixel
    double (*kernel)(double) = filter == ResampleFilter::Bell ? Bell : Triangle;
    const double support = filter == ResampleFilter::Bell ? 1.5 : 1.0;
    // Shrinking widens the filter so that it averages instead of skipping pixels; the fast
    // filter stays two pixels wide.
    const double widen = filter == ResampleFilter::FastLinear ? 1.0 : std::max(1.0, scale);
    const double reach = support * widen;

    AxisWeights axis;
    axis.taps = static_cast<int>(std::ceil(reach)) * 2 + 1;
    axis.first.resize(targetSize);
    axis.count.resize(targetSize);
    axis.weights.assign(static_cast<std::size_t>(targetSize) * axis.taps, 0);
    std::vector<double> raw(axis.taps);
    for (int i = 0; i < targetSize; ++i) {
        const double centre = start + (i + 0.5) * scale;
        int lo = static_cast<int>(std::floor(centre - reach));
        int hi = static_cast<int>(std::ceil(centre + reach));
        lo = std::max(lo, 0);
        hi = std::min(hi, sourceSize);
        if (hi <= lo) { // the rectangle lies outside the source: take the nearest edge pixel
            lo = std::clamp(static_cast<int>(std::floor(centre)), 0, sourceSize - 1);
            hi = lo + 1;
        }
        hi = std::min(hi, lo + axis.taps);
        double total = 0;
        for (int k = lo; k < hi; ++k) {
            raw[k - lo] = kernel((k + 0.5 - centre) / widen);
            total += raw[k - lo];
        }
        if (total <= 0) { // between taps of a narrow kernel: the nearest pixel
            const int nearest = std::clamp(static_cast<int>(std::floor(centre)), lo, hi - 1);
            std::fill(raw.begin(), raw.begin() + (hi - lo), 0.0);
            raw[nearest - lo] = 1.0;
            total = 1.0;
        }
        axis.first[i] = lo;
        axis.count[i] = hi - lo;
        std::int32_t* out = &axis.weights[static_cast<std::size_t>(i) * axis.taps];
        for (int k = 0; k < hi - lo; ++k)
            out[k] = static_cast<std::int32_t>(std::lround(raw[k] / total * (1 << kPrecision)));
    }
    return axis;
}

inline std::uint8_t Clamp8(std::int32_t value)
{
    value = (value + kHalf) >> kPrecision;
    return static_cast<std::uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

void ResampleNearest(const PixelSource& source, const SourceRect& rect, const PixelTarget& target)
{
    std::vector<int> columns(target.width);
    const double sx = rect.width / target.width;
    for (int x = 0; x < target.width; ++x)
        columns[x] = std::clamp(static_cast<int>(std::floor(rect.x + (x + 0.5) * sx)), 0, source.width - 1);
    const double sy = rect.height / target.height;
    for (int y = 0; y < target.height; ++y) {
        const int row = std::clamp(static_cast<int>(std::floor(rect.y + (y + 0.5) * sy)), 0, source.height - 1);
        const auto* in = reinterpret_cast<const std::uint32_t*>(source.data + row * source.stride);
        auto* out = reinterpret_cast<std::uint32_t*>(target.data + y * target.stride);
        for (int x = 0; x < target.width; ++x)
            out[x] = in[columns[x]];
    }
}

// One source row through the horizontal weights into `out` (target width x 4 bytes).
void HorizontalPass(const std::uint8_t* in, const AxisWeights& axis, std::uint8_t* out, int width)
{
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = in + axis.first[x] * 4;
        const std::int32_t* w = &axis.weights[static_cast<std::size_t>(x) * axis.taps];
        std::int32_t b0 = 0, b1 = 0, b2 = 0, b3 = 0;
        for (int k = 0, n = axis.count[x]; k < n; ++k, p += 4) {
            b0 += p[0] * w[k];
            b1 += p[1] * w[k];
            b2 += p[2] * w[k];
            b3 += p[3] * w[k];
        }
        out[x * 4 + 0] = Clamp8(b0);
        out[x * 4 + 1] = Clamp8(b1);
        out[x * 4 + 2] = Clamp8(b2);
        out[x * 4 + 3] = Clamp8(b3);
    }
}

void ResampleSeparable(const PixelSource& source, const SourceRect& rect, const PixelTarget& target,
                       ResampleFilter filter)
{
    const AxisWeights columns = ComputeWeights(rect.x, rect.width, source.width, target.width, filter);
    const AxisWeights rows = ComputeWeights(rect.y, rect.height, source.height, target.height, filter);

    // The source rows that any target row reads, each filtered horizontally once.
    const int firstRow = rows.first.front();
    int endRow = firstRow;
    for (int y = 0; y < target.height; ++y)
        endRow = std::max(endRow, rows.first[y] + rows.count[y]);
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(target.width) * 4;
    std::vector<std::uint8_t> between(static_cast<std::size_t>(endRow - firstRow) * rowBytes);
    for (int row = firstRow; row < endRow; ++row)
        HorizontalPass(source.data + row * source.stride, columns, &between[(row - firstRow) * rowBytes], target.width);

    std::vector<std::int32_t> sums(rowBytes);
    for (int y = 0; y < target.height; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        const std::int32_t* w = &rows.weights[static_cast<std::size_t>(y) * rows.taps];
        for (int k = 0; k < rows.count[y]; ++k) {
            const std::uint8_t* in = &between[(rows.first[y] + k - firstRow) * rowBytes];
            const std::int32_t weight = w[k];
            for (std::ptrdiff_t i = 0; i < rowBytes; ++i)
                sums[i] += in[i] * weight;
        }
        std::uint8_t* out = target.data + y * target.stride;
        for (std::ptrdiff_t i = 0; i < rowBytes; ++i)
            out[i] = Clamp8(sums[i]);
    }
}

} // namespace

void Resample(const PixelSource& source, const SourceRect& rect, const PixelTarget& target, ResampleFilter filter)
{
    if (source.width < 1 || source.height < 1 || target.width < 1 || target.height < 1 || rect.width <= 0 ||
        rect.height <= 0)
        return;
    // A whole-pixel rectangle of the target's size is a plain copy, whatever the filter.
    if (rect.width == target.width && rect.height == target.height && rect.x == std::floor(rect.x) &&
        rect.y == std::floor(rect.y) && rect.x >= 0 && rect.y >= 0 && rect.x + rect.width <= source.width &&
        rect.y + rect.height <= source.height) {
        for (int y = 0; y < target.height; ++y)
            std::memcpy(target.data + y * target.stride,
                        source.data + (static_cast<std::ptrdiff_t>(rect.y) + y) * source.stride +
                            static_cast<std::ptrdiff_t>(rect.x) * 4,
                        static_cast<std::size_t>(target.width) * 4);
        return;
    }
    if (filter == ResampleFilter::None)
        ResampleNearest(source, rect, target);
    else
        ResampleSeparable(source, rect, target, filter);
}
