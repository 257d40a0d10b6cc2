#include "screen/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <vector>

namespace {

// Weights are fixed-point with this many fraction bits; sums of 255 x weight stay in 32 bits.
constexpr int kPrecision = 22;
constexpr std::int32_t kOne = 1 << kPrecision;
constexpr std::int32_t kHalf = kOne >> 1;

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

// The source pixels that one target pixel reads.
struct Span
{
    int first = 0;
    int count = 0;
};

// The filter along one axis: for each target pixel, the source pixels it reads and their weights,
// computed when asked, so that an axis read once per target pixel needs no table.
class AxisFilter
{
public:
    AxisFilter(double start, double length, int sourceSize, int targetSize, ResampleFilter filter)
        : start_(start), scale_(length / targetSize), sourceSize_(sourceSize), targetSize_(targetSize)
    {
        kernel_ = filter == ResampleFilter::Bell ? Bell : Triangle;
        const double support = filter == ResampleFilter::Bell ? 1.5 : 1.0;
        // Shrinking widens the filter so that it averages instead of skipping pixels; the fast
        // filter stays two pixels wide.
        widen_ = filter == ResampleFilter::FastLinear ? 1.0 : std::max(1.0, scale_);
        reach_ = support * widen_;
        taps_ = int(std::min<double>(std::ceil(reach_) * 2 + 1, sourceSize));
        raw_.resize(taps_);
        order_.resize(taps_);
    }

    int TargetSize() const { return targetSize_; }
    int Taps() const { return taps_; } // the most weights of any target pixel

    Span SpanOf(int i) const
    {
        const double centre = start_ + (i + 0.5) * scale_;
        int lo = std::max(static_cast<int>(std::floor(centre - reach_)), 0);
        int hi = std::min(static_cast<int>(std::ceil(centre + reach_)), sourceSize_);
        if (hi <= lo) { // the rectangle lies outside the source: take the nearest edge pixel
            lo = std::clamp(static_cast<int>(std::floor(centre)), 0, sourceSize_ - 1);
            hi = lo + 1;
        }
        return {lo, std::min(hi, lo + taps_) - lo};
    }

    // The source pixels that target pixels [0, end) read together.
    Span Covered(int end) const
    {
        const Span first = SpanOf(0);
        const Span last = SpanOf(end - 1);
        return {first.first, std::max(first.first + first.count, last.first + last.count) - first.first};
    }

    // Writes target pixel i's weights (SpanOf(i).count of them) into `out`. They add up to
    // exactly one: the rounding of each is corrected where the rounded weights miss one.
    Span WeightsOf(int i, std::int32_t* out)
    {
        const Span span = SpanOf(i);
        const double centre = start_ + (i + 0.5) * scale_;
        double total = 0;
        for (int k = 0; k < span.count; ++k) {
            raw_[k] = kernel_((span.first + k + 0.5 - centre) / widen_);
            total += raw_[k];
        }
        if (total <= 0) { // between taps of a narrow kernel: the nearest pixel
            const int nearest =
                std::clamp(static_cast<int>(std::floor(centre)), span.first, span.first + span.count - 1);
            std::fill(out, out + span.count, 0);
            out[nearest - span.first] = kOne;
            return span;
        }
        std::int64_t sum = 0;
        for (int k = 0; k < span.count; ++k) {
            raw_[k] = raw_[k] / total * kOne; // the exact weight
            out[k] = static_cast<std::int32_t>(std::lround(raw_[k]));
            sum += out[k];
        }
        if (sum != kOne)
            CorrectRounding(out, span.count, kOne - sum);
        return span;
    }

private:
    // Moves the weights that rounding carried furthest the wrong way by one each, `missing` of
    // them, so that they add up to one and each stays within one of its exact value (and so
    // never below zero).
    void CorrectRounding(std::int32_t* out, int count, std::int64_t missing)
    {
        const int step = missing > 0 ? 1 : -1;
        // Rounding gives each weight at most half away, so enough of them were rounded that way.
        const int moves = static_cast<int>(std::min<std::int64_t>(std::abs(missing), count));
        // Raising: those rounded down most; lowering: those rounded up most. The key is how far,
        // above the weight's index.
        for (int k = 0; k < count; ++k) {
            const auto far = static_cast<std::int64_t>(std::lround(step * (raw_[k] - out[k]) * (1 << 30)));
            order_[k] = far * (std::int64_t(1) << 32) + k;
        }
        std::nth_element(order_.begin(), order_.begin() + (moves - 1), order_.begin() + count, std::greater<>());
        for (int k = 0; k < moves; ++k)
            out[order_[k] & 0xFFFFFFFF] += step;
    }

    double start_;
    double scale_; // source pixels per target pixel
    int sourceSize_;
    int targetSize_;
    double (*kernel_)(double) = Triangle;
    double widen_ = 1;
    double reach_ = 1;
    int taps_ = 1;
    std::vector<double> raw_;
    std::vector<std::int64_t> order_;
};

// The weights of every target pixel of an axis, for an axis read once per row.
struct WeightTable
{
    explicit WeightTable(AxisFilter& axis)
        : taps(axis.Taps()), spans(axis.TargetSize()), weights(std::size_t(axis.TargetSize()) * taps)
    {
        for (int i = 0; i < axis.TargetSize(); ++i)
            spans[i] = axis.WeightsOf(i, &weights[std::size_t(i) * taps]);
    }
    int taps;
    std::vector<Span> spans;
    std::vector<std::int32_t> weights; // `taps` per target pixel
};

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

// One pixel of four bytes: `count` pixels from `in` weighted by `w`.
inline void WeighPixel(const std::uint8_t* in, const std::int32_t* w, int count, std::uint8_t* out)
{
    std::int32_t b0 = 0, b1 = 0, b2 = 0, b3 = 0;
    for (int k = 0; k < count; ++k, in += 4) {
        b0 += in[0] * w[k];
        b1 += in[1] * w[k];
        b2 += in[2] * w[k];
        b3 += in[3] * w[k];
    }
    out[0] = Clamp8(b0);
    out[1] = Clamp8(b1);
    out[2] = Clamp8(b2);
    out[3] = Clamp8(b3);
}

// One row through the horizontal weights into `out` (target width x 4 bytes); `in` holds the
// source row from column `origin` on. The weights come from `table`, or from `axis` pixel by
// pixel into `scratch` when there is no table.
void HorizontalPass(const std::uint8_t* in, int origin, AxisFilter& axis, const WeightTable* table,
                    std::int32_t* scratch, std::uint8_t* out)
{
    const int width = axis.TargetSize();
    if (table == nullptr) {
        for (int x = 0; x < width; ++x) {
            const Span span = axis.WeightsOf(x, scratch);
            WeighPixel(in + std::ptrdiff_t(span.first - origin) * 4, scratch, span.count, out + x * 4);
        }
        return;
    }
    const Span* spans = table->spans.data();
    const std::int32_t* weights = table->weights.data();
    const int taps = table->taps;
    for (int x = 0; x < width; ++x)
        WeighPixel(in + std::ptrdiff_t(spans[x].first - origin) * 4, weights + std::ptrdiff_t(x) * taps, spans[x].count,
                   out + x * 4);
}

// `span.count` rows from `first` (each `stride` bytes apart, `bytes` long) weighted by `w` into
// `out`, summed in `sums`.
void VerticalPass(const std::uint8_t* first, std::ptrdiff_t stride, Span span, const std::int32_t* w,
                  std::ptrdiff_t bytes, std::int32_t* sums, std::uint8_t* out)
{
    std::fill(sums, sums + bytes, 0);
    for (int k = 0; k < span.count; ++k) {
        const std::uint8_t* in = first + std::ptrdiff_t(k) * stride;
        const std::int32_t weight = w[k];
        for (std::ptrdiff_t i = 0; i < bytes; ++i)
            sums[i] += in[i] * weight;
    }
    for (std::ptrdiff_t i = 0; i < bytes; ++i)
        out[i] = Clamp8(sums[i]);
}

// Separable filtering, the axis that shrinks first, so that the pixels between the two passes
// are never more than the larger of the source part and the target: a picture enlarged across
// and shrunk down is filtered down first, one target row at a time; any other, across first. The
// vertical weights are made for each target row as it is filtered; the horizontal ones, read for
// every row, are kept in a table unless the table would outgrow the rows it serves.
void ResampleSeparable(const PixelSource& source, const SourceRect& rect, const PixelTarget& target,
                       ResampleFilter filter)
{
    AxisFilter columns(rect.x, rect.width, source.width, target.width, filter);
    AxisFilter rows(rect.y, rect.height, source.height, target.height, filter);
    const bool downFirst = target.width > rect.width && target.height < rect.height;
    const Span read = columns.Covered(target.width); // the source columns that any target pixel reads
    const Span sourceRows = rows.Covered(target.height);
    const int rowsAcross = downFirst ? target.height : sourceRows.count; // rows the horizontal pass filters
    std::optional<WeightTable> table;
    if (std::int64_t(columns.Taps()) * target.width <= std::int64_t(rowsAcross) * read.count)
        table.emplace(columns);
    const WeightTable* across = table ? &*table : nullptr;
    std::vector<std::int32_t> scratch(across != nullptr ? 0 : columns.Taps());
    std::vector<std::int32_t> down(rows.Taps());

    if (downFirst) {
        const std::ptrdiff_t bytes = std::ptrdiff_t(read.count) * 4;
        std::vector<std::int32_t> sums(bytes);
        std::vector<std::uint8_t> between(bytes);
        for (int y = 0; y < target.height; ++y) {
            const Span span = rows.WeightsOf(y, down.data());
            VerticalPass(source.data + span.first * source.stride + std::ptrdiff_t(read.first) * 4, source.stride, span,
                         down.data(), bytes, sums.data(), between.data());
            HorizontalPass(between.data(), read.first, columns, across, scratch.data(),
                           target.data + y * target.stride);
        }
        return;
    }
    // The source rows that any target row reads, each filtered horizontally once.
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(target.width) * 4;
    std::vector<std::uint8_t> between(static_cast<std::size_t>(sourceRows.count) * rowBytes);
    for (int row = 0; row < sourceRows.count; ++row)
        HorizontalPass(source.data + (sourceRows.first + row) * source.stride, 0, columns, across, scratch.data(),
                       &between[row * rowBytes]);
    std::vector<std::int32_t> sums(rowBytes);
    for (int y = 0; y < target.height; ++y) {
        const Span span = rows.WeightsOf(y, down.data());
        VerticalPass(&between[(span.first - sourceRows.first) * rowBytes], rowBytes, span, down.data(), rowBytes,
                     sums.data(), target.data + y * target.stride);
    }
}

} // namespace

bool Resample(const PixelSource& source, const SourceRect& rect, const PixelTarget& target, ResampleFilter filter)
{
    if (source.width < 1 || source.height < 1 || target.width < 1 || target.height < 1 || rect.width <= 0 ||
        rect.height <= 0)
        return true;
    // A whole-pixel rectangle of the target's size is a plain copy, whatever the filter.
    if (rect.width == target.width && rect.height == target.height && rect.x == std::floor(rect.x) &&
        rect.y == std::floor(rect.y) && rect.x >= 0 && rect.y >= 0 && rect.x + rect.width <= source.width &&
        rect.y + rect.height <= source.height) {
        for (int y = 0; y < target.height; ++y)
            std::memcpy(target.data + y * target.stride,
                        source.data + (static_cast<std::ptrdiff_t>(rect.y) + y) * source.stride +
                            static_cast<std::ptrdiff_t>(rect.x) * 4,
                        static_cast<std::size_t>(target.width) * 4);
        return true;
    }
    try {
        if (filter == ResampleFilter::None)
            ResampleNearest(source, rect, target);
        else
            ResampleSeparable(source, rect, target, filter);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
