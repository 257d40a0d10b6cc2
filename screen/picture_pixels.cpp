#include "screen/picture_pixels.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace {

constexpr QRgb kOpaque = 0xFF000000u;

// The whole pixels of an image of `pixels` that cover `wanted`, given that the image shows `region`.
QRect CoveringPixels(const QRectF& wanted, const QRectF& region, QSize pixels)
{
    const double kx = pixels.width() / region.width();
    const double ky = pixels.height() / region.height();
    const int x0 = int(std::floor((wanted.left() - region.left()) * kx + 1e-6));
    const int y0 = int(std::floor((wanted.top() - region.top()) * ky + 1e-6));
    const int x1 = int(std::ceil((wanted.right() - region.left()) * kx - 1e-6));
    const int y1 = int(std::ceil((wanted.bottom() - region.top()) * ky - 1e-6));
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)).intersected(QRect(QPoint(0, 0), pixels));
}

// Each pixel of `out` (`width` of them) the mean of four: two across and two down, from rows `a`
// and `b`. A side that is not halved repeats its pixel, so that the mean is of two: `b` is `a`
// when the rows are not halved, and `across` false when the columns are not.
void HalveRow(const QRgb* a, const QRgb* b, QRgb* out, int width, bool across)
{
    const int nextX = across ? 1 : 0;
    for (int x = 0; x < width; ++x) {
        // Red and blue summed side by side, green on its own: ten bits each never overlap.
        const int left = across ? 2 * x : x;
        const QRgb p0 = a[left], p1 = a[left + nextX], p2 = b[left], p3 = b[left + nextX];
        const std::uint32_t redBlue =
            (p0 & 0xFF00FFu) + (p1 & 0xFF00FFu) + (p2 & 0xFF00FFu) + (p3 & 0xFF00FFu) + 0x020002u;
        const std::uint32_t green = (p0 & 0xFF00u) + (p1 & 0xFF00u) + (p2 & 0xFF00u) + (p3 & 0xFF00u) + 0x0200u;
        out[x] = kOpaque | ((redBlue >> 2) & 0xFF00FFu) | ((green >> 2) & 0xFF00u);
    }
}

// A colour with straight alpha over black, opaque: premultiplied as qPremultiply does it, but
// without a branch, so that the loops over it vectorise.
inline QRgb OverBlack(QRgb pixel)
{
    const std::uint32_t alpha = pixel >> 24;
    std::uint32_t redBlue = (pixel & 0xFF00FFu) * alpha;
    redBlue = ((redBlue + ((redBlue >> 8) & 0xFF00FFu) + 0x800080u) >> 8) & 0xFF00FFu;
    std::uint32_t green = ((pixel >> 8) & 0xFFu) * alpha;
    green = (green + ((green >> 8) & 0xFFu) + 0x80u) & 0xFF00u;
    return kOpaque | redBlue | green;
}

// Runs `loop`(args...) built for AVX2 where the processor has it, else for any processor. The
// choice is made when first needed, not when the program is loaded (where the sanitizers could
// not run it yet). Each loop is a lambda, inlined into both builds.
#if defined(__x86_64__)
template <typename Loop, typename... Args>
__attribute__((target("avx2"))) auto RunWithAvx2(Loop loop, Args... args)
{
    return loop(args...);
}

template <typename Loop, typename... Args>
auto RunFastest(Loop loop, Args... args)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? RunWithAvx2(loop, args...) : loop(args...);
}
#else
template <typename Loop, typename... Args>
auto RunFastest(Loop loop, Args... args)
{
    return loop(args...);
}
#endif

const auto kOverBlackLoop = [](QRgb * pixels, std::size_t count) __attribute__((always_inline))
{
    for (std::size_t i = 0; i < count; ++i)
        pixels[i] = OverBlack(pixels[i]);
};

const auto kOpaqueLoop = [](QRgb * pixels, std::size_t count) __attribute__((always_inline))
{
    for (std::size_t i = 0; i < count; ++i)
        pixels[i] |= kOpaque;
};

const auto kAlreadyOpaqueLoop = [](const QRgb* pixels, std::size_t count) __attribute__((always_inline))
{
    QRgb all = kOpaque;
    for (std::size_t i = 0; i < count; ++i)
        all &= pixels[i];
    return all >= kOpaque;
};

// Bytes R, G, B to pixels; four at a time from three 32-bit words.
const auto kRgb888Loop = [](const uchar* in, QRgb* out, int width) __attribute__((always_inline))
{
    int x = 0;
    for (; x + 4 <= width; x += 4, in += 12) {
        std::uint32_t a, b, c;
        std::memcpy(&a, in, 4);
        std::memcpy(&b, in + 4, 4);
        std::memcpy(&c, in + 8, 4);
        a = qFromBigEndian(a);
        b = qFromBigEndian(b);
        c = qFromBigEndian(c);
        out[x] = kOpaque | (a >> 8);
        out[x + 1] = kOpaque | (a << 16) | (b >> 16);
        out[x + 2] = kOpaque | (b << 8) | (c >> 24);
        out[x + 3] = kOpaque | c;
    }
    for (; x < width; ++x, in += 3)
        out[x] = kOpaque | (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
};

// Calls `run`(pixels, count) over every row of a 32-bit image, or once over all of them where the
// rows lie end to end (a thin picture is then one run, not a row at a time).
template <typename Run>
void ForEachRun(uchar* bits, const QImage& image, Run run)
{
    const int width = image.width();
    const int height = image.height();
    const qsizetype stride = image.bytesPerLine();
    if (stride == qsizetype(width) * 4) {
        run(reinterpret_cast<QRgb*>(bits), std::size_t(width) * std::size_t(height));
        return;
    }
    for (int y = 0; y < height; ++y)
        run(reinterpret_cast<QRgb*>(bits + y * stride), std::size_t(width));
}

bool AllOpaque(const QImage& image)
{
    bool opaque = true;
    ForEachRun(const_cast<uchar*>(image.constBits()), image, [&opaque](QRgb* pixels, std::size_t count) {
        // Read in pieces, and no further than the piece with the first see-through pixel.
        const std::size_t piece = 4096;
        for (std::size_t done = 0; opaque && done < count; done += piece)
            opaque = RunFastest(kAlreadyOpaqueLoop, pixels + done, count - done < piece ? count - done : piece);
    });
    return opaque;
}

// 32-bit pixels made opaque in place (in a copy when they are shared): `premultiplied` ones
// already lie over black.
QImage OpaqueInPlace(QImage image, bool premultiplied)
{
    uchar* bits = image.bits();
    if (bits == nullptr)
        return {};
    if (premultiplied)
        ForEachRun(bits, image, [](QRgb* pixels, std::size_t count) { RunFastest(kOpaqueLoop, pixels, count); });
    else
        ForEachRun(bits, image, [](QRgb* pixels, std::size_t count) { RunFastest(kOverBlackLoop, pixels, count); });
    image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}

// A new RGB32 image: each row made by `row`(source row, result row, width), or where the picture
// is a column, each pixel by `pixel`(source row), without a call for every row.
template <typename Row, typename Pixel>
QImage ConvertedRows(const QImage& image, Row row, Pixel pixel)
{
    QImage result(image.size(), QImage::Format_RGB32);
    if (result.isNull())
        return {};
    const int width = image.width();
    const int height = image.height();
    const qsizetype inStride = image.bytesPerLine();
    const qsizetype outStride = result.bytesPerLine();
    const uchar* in = image.constBits();
    uchar* out = result.bits();
    if (width == 1) {
        for (int y = 0; y < height; ++y)
            *reinterpret_cast<QRgb*>(out + y * outStride) = pixel(in + y * inStride);
        return result;
    }
    for (int y = 0; y < height; ++y)
        row(in + y * inStride, reinterpret_cast<QRgb*>(out + y * outStride), width);
    return result;
}

// Any other format through Qt's own conversion, a few rows at a time: Qt spreads a conversion
// over its thread pool only from 64 KiB on, and never a single row.
QImage ConvertedByQt(const QImage& image)
{
    constexpr qsizetype kChunkBytes = qsizetype(1) << 15;
    QImage result(image.size(), QImage::Format_RGB32);
    if (result.isNull())
        return {};
    const int width = image.width();
    const qsizetype rowBytes = std::max(image.bytesPerLine(), qsizetype(width) * 4);
    const int rows = int(std::clamp<qsizetype>(kChunkBytes / rowBytes, 1, image.height()));
    const QList<QRgb> colours = image.colorTable();
    for (int y = 0; y < image.height(); y += rows) {
        const int count = std::min(rows, image.height() - y);
        QImage chunk(image.constScanLine(y), width, count, image.bytesPerLine(), image.format());
        if (!colours.isEmpty())
            chunk.setColorTable(colours);
        const QImage converted = chunk.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (converted.isNull())
            return {};
        for (int row = 0; row < count; ++row) {
            const auto* in = reinterpret_cast<const QRgb*>(converted.constScanLine(row));
            auto* out = reinterpret_cast<QRgb*>(result.scanLine(y + row));
            for (int x = 0; x < width; ++x)
                out[x] = in[x] | kOpaque;
        }
    }
    return result;
}

} // namespace

QImage ToOpaqueRgb32(QImage image)
{
    if (image.isNull())
        return {};
    switch (image.format()) {
    case QImage::Format_RGB32:
        // Qt's GIF reader leaves see-through pixels in RGB32 frames: they are made opaque alike.
        return AllOpaque(image) ? image : OpaqueInPlace(std::move(image), false);
    case QImage::Format_ARGB32:
        return OpaqueInPlace(std::move(image), false);
    case QImage::Format_ARGB32_Premultiplied:
        return OpaqueInPlace(std::move(image), true);
    case QImage::Format_Indexed8: {
        // Indices past the table are black; without a table they are grey levels, as Qt has it.
        const QList<QRgb> colours = image.colorTable();
        QRgb table[256];
        for (int i = 0; i < 256; ++i)
            table[i] = colours.isEmpty() ? kOpaque | (std::uint32_t(i) * 0x010101u)
                                         : (i < colours.size() ? OverBlack(colours[i]) : kOpaque);
        auto colour = [&table](const uchar* in) { return table[*in]; };
        return ConvertedRows(
            image,
            [&table](const uchar* in, QRgb* out, int width) {
                for (int x = 0; x < width; ++x)
                    out[x] = table[in[x]];
            },
            colour);
    }
    case QImage::Format_Grayscale8:
        return ConvertedRows(
            image,
            [](const uchar* in, QRgb* out, int width) {
                for (int x = 0; x < width; ++x)
                    out[x] = kOpaque | (in[x] * 0x010101u);
            },
            [](const uchar* in) { return kOpaque | (*in * 0x010101u); });
    case QImage::Format_RGB888:
        return ConvertedRows(
            image, [](const uchar* in, QRgb* out, int width) { RunFastest(kRgb888Loop, in, out, width); },
            [](const uchar* in) {
                return kOpaque | (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
            });
    default:
        return ConvertedByQt(image);
    }
}

QImage ZeroedImage(QSize size, QImage::Format format)
{
    if (size.isEmpty() || format <= QImage::Format_Invalid || format >= QImage::NImageFormats)
        return {};
    // Rows as QImage lays them out: whole 32-bit words.
    const std::int64_t stride =
        (std::int64_t(size.width()) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32 * 4;
    if (stride > std::numeric_limits<qsizetype>::max() / size.height())
        return {};
    void* bits = std::calloc(std::size_t(stride) * std::size_t(size.height()), 1);
    if (bits == nullptr)
        return {};
    QImage image(
        static_cast<uchar*>(bits), size.width(), size.height(), qsizetype(stride), format,
        [](void* memory) { std::free(memory); }, bits);
    if (image.isNull()) {
        std::free(bits);
        return image;
    }
    // The colours a fresh picture of the format has (black and white for one bit a pixel): a
    // reader that only adds colours to the table keeps them, as it does in a picture of its own.
    const QList<QRgb> fresh = QImage(1, 1, format).colorTable();
    if (!fresh.isEmpty())
        image.setColorTable(fresh);
    return image;
}

int ReductionFor(double scale, int maxShift)
{
    int shift = 0;
    while (shift < maxShift && std::ldexp(1.0, -(shift + 1)) >= scale - 1e-9)
        ++shift;
    return shift;
}

bool TurnsSideways(Orientation orientation)
{
    return (orientation & QImageIOHandler::TransformationRotate90) != 0;
}

QSize UprightSize(QSize stored, Orientation orientation)
{
    return TurnsSideways(orientation) ? stored.transposed() : stored;
}

QRectF StoredToUpright(const QRectF& rect, QSize stored, Orientation orientation)
{
    const double w = stored.width();
    const double h = stored.height();
    auto map = [&](QPointF p) {
        if (orientation & QImageIOHandler::TransformationMirror)
            p.setX(w - p.x());
        if (orientation & QImageIOHandler::TransformationFlip)
            p.setY(h - p.y());
        if (TurnsSideways(orientation))
            p = QPointF(h - p.y(), p.x());
        return p;
    };
    return QRectF(map(rect.topLeft()), map(rect.bottomRight())).normalized();
}

QRectF UprightToStored(const QRectF& rect, QSize stored, Orientation orientation)
{
    const double w = stored.width();
    const double h = stored.height();
    auto map = [&](QPointF p) {
        if (TurnsSideways(orientation))
            p = QPointF(p.y(), h - p.x());
        if (orientation & QImageIOHandler::TransformationMirror)
            p.setX(w - p.x());
        if (orientation & QImageIOHandler::TransformationFlip)
            p.setY(h - p.y());
        return p;
    };
    return QRectF(map(rect.topLeft()), map(rect.bottomRight())).normalized();
}

QImage TurnUpright(const QImage& image, Orientation orientation)
{
    if (image.isNull() || orientation == QImageIOHandler::TransformationNone)
        return image;
    const int w = image.width();
    const int h = image.height();
    const bool sideways = TurnsSideways(orientation);
    const bool mirror = orientation & QImageIOHandler::TransformationMirror;
    const bool flip = orientation & QImageIOHandler::TransformationFlip;
    QImage upright(UprightSize(image.size(), orientation), QImage::Format_RGB32);
    if (upright.isNull())
        return {};
    for (int v = 0; v < upright.height(); ++v) {
        auto* out = reinterpret_cast<QRgb*>(upright.scanLine(v));
        for (int u = 0; u < upright.width(); ++u) {
            // Back from the upright pixel to the stored one: undo the turn, then the mirroring.
            int x = sideways ? v : u;
            int y = sideways ? h - 1 - u : v;
            if (mirror)
                x = w - 1 - x;
            if (flip)
                y = h - 1 - y;
            out[u] = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
        }
    }
    return upright;
}

QRectF PixelsOf(const QImage& image, const QRectF& region, const QRectF& part)
{
    const double kx = image.width() / region.width();
    const double ky = image.height() / region.height();
    return QRectF((part.x() - region.x()) * kx, (part.y() - region.y()) * ky, part.width() * kx, part.height() * ky);
}

namespace {

// How ReducePart reduces a picture of `size` that shows `region`: the pixels that the result
// covers, each halving (across, down) and what the result shows.
struct ReductionPlan
{
    QRect start;
    std::vector<std::pair<bool, bool>> steps;
    QSize size;
    QRectF region;
};

ReductionPlan PlanReduction(QSize size, QRectF region, const QRectF& wanted, QSizeF scale)
{
    ReductionPlan plan;
    if (size.isEmpty() || region.isEmpty())
        return plan;
    const QRect covering = CoveringPixels(wanted, region, size);
    if (covering.isEmpty())
        return plan;
    QRect pixels = covering;
    double kx = size.width() / region.width();
    double ky = size.height() / region.height();
    auto regionOf = [&](const QRect& rect) {
        return QRectF(region.left() + rect.left() / kx, region.top() + rect.top() / ky, rect.width() / kx,
                      rect.height() / ky);
    };
    // Both directions alike while each keeps the larger scale; then a direction that needs far
    // less (a picture stretched out of its shape, a thin one along its length) on its own while it
    // keeps twice its scale, so that the filter still makes the last step there.
    const double larger = std::max(scale.width(), scale.height());
    int acrossHalvings = 0;
    int downHalvings = 0;
    for (;;) {
        bool across = std::min(kx, ky) / 2 >= larger - 1e-9 && pixels.width() >= 2 && pixels.height() >= 2;
        bool down = across;
        if (!across) {
            across = kx / 2 >= 2 * scale.width() - 1e-9 && pixels.width() >= 2;
            down = ky / 2 >= 2 * scale.height() - 1e-9 && pixels.height() >= 2;
        }
        if (!across && !down)
            break;
        // An even number of pixels, so that each half pixel covers exactly two of them.
        const QRect even(pixels.topLeft(), QSize(across ? pixels.width() & ~1 : pixels.width(),
                                                 down ? pixels.height() & ~1 : pixels.height()));
        region = regionOf(even);
        plan.steps.emplace_back(across, down);
        pixels = QRect(0, 0, across ? even.width() / 2 : even.width(), down ? even.height() / 2 : even.height());
        kx /= across ? 2 : 1;
        ky /= down ? 2 : 1;
        acrossHalvings += across ? 1 : 0;
        downHalvings += down ? 1 : 0;
    }
    plan.size = pixels.size();
    plan.region = regionOf(pixels);
    // Each result pixel covers a block of 2^halvings pixels in each direction; what lies past the
    // last whole block was dropped along the way.
    plan.start =
        plan.steps.empty()
            ? covering
            : QRect(covering.topLeft(), QSize(plan.size.width() << acrossHalvings, plan.size.height() << downHalvings));
    return plan;
}

constexpr std::int64_t kOpaqueBandBytes = std::int64_t(64) << 10; // needed pixels made opaque at a time

} // namespace

PartReducer::PartReducer(QSize size, const QRectF& region, QSize stored, Orientation orientation, const QRectF& wanted,
                         QSizeF scale)
    : orientation_(orientation)
{
    if (size.isEmpty() || region.isEmpty())
        return;
    const ReductionPlan plan =
        PlanReduction(UprightSize(size, orientation), StoredToUpright(region, stored, orientation), wanted, scale);
    if (plan.start.isEmpty())
        return;
    // The upright pixels that the result covers, in the decoded pixels as they are stored.
    needed_ = UprightToStored(QRectF(plan.start), size, orientation).toRect();
    region_ = plan.region;
    made_ = TurnsSideways(orientation) ? plan.size.transposed() : plan.size;
    int width = needed_.width();
    for (const auto& [across, down] : plan.steps) {
        Level level;
        level.across = TurnsSideways(orientation) ? down : across;
        level.down = TurnsSideways(orientation) ? across : down;
        level.width = level.across ? width / 2 : width;
        levels_.push_back(std::move(level));
        width = levels_.back().width;
    }
}

std::int64_t PartReducer::Bytes() const
{
    if (needed_.isEmpty())
        return 0;
    std::int64_t bytes = std::int64_t(made_.width()) * made_.height() * 4;
    std::int64_t width = needed_.width();
    for (const Level& level : levels_) {
        bytes += (level.down ? width * 4 : 0) + std::int64_t(level.width) * 4;
        width = level.width;
    }
    return bytes + std::max<std::int64_t>(kOpaqueBandBytes, std::int64_t(needed_.width()) * 4);
}

bool PartReducer::Prepare()
{
    if (prepared_)
        return !failed_;
    prepared_ = true;
    try {
        int width = needed_.width();
        for (Level& level : levels_) {
            if (level.down)
                level.pending.resize(std::size_t(width));
            level.made.resize(std::size_t(level.width));
            width = level.width;
        }
    } catch (const std::bad_alloc&) {
        failed_ = true;
        return false;
    }
    result_ = QImage(UprightSize(made_, orientation_), QImage::Format_RGB32);
    failed_ = result_.isNull();
    return !failed_;
}

bool PartReducer::AddRows(const QImage& rows, int first, int firstColumn)
{
    if (needed_.isEmpty() || rows.isNull())
        return !failed_;
    if (!Prepare())
        return false;
    const int from = std::max({first, nextRow_, needed_.top()});
    const int to = std::min(first + rows.height(), needed_.bottom() + 1);
    if (from >= to) {
        nextRow_ = std::max(nextRow_, first + rows.height());
        return true;
    }
    // The needed columns (all of them where a pixel is less than a byte), a few rows at a time.
    const bool wholeBytes = rows.depth() >= 8;
    const int left = wholeBytes ? needed_.left() - firstColumn : 0;
    const int width = wholeBytes ? needed_.width() : rows.width();
    const int skip = wholeBytes ? 0 : needed_.left() - firstColumn;
    if (needed_.left() < firstColumn || needed_.right() >= firstColumn + rows.width()) {
        failed_ = true;
        return false;
    }
    const int band = int(std::clamp<std::int64_t>(kOpaqueBandBytes / (std::int64_t(width) * 4), 1, to - from));
    for (int y = from; y < to; y += band) {
        const int count = std::min(band, to - y);
        QImage view(rows.constScanLine(y - first) + qsizetype(left) * rows.depth() / 8, width, count,
                    rows.bytesPerLine(), rows.format());
        if (rows.format() == QImage::Format_Indexed8 || rows.format() == QImage::Format_Mono ||
            rows.format() == QImage::Format_MonoLSB)
            view.setColorTable(rows.colorTable());
        const QImage opaque = ToOpaqueRgb32(std::move(view));
        if (opaque.isNull()) {
            failed_ = true;
            return false;
        }
        for (int row = 0; row < count; ++row)
            Push(0, reinterpret_cast<const QRgb*>(opaque.constScanLine(row)) + skip);
    }
    nextRow_ = std::max(nextRow_, first + rows.height());
    return true;
}

void PartReducer::Push(std::size_t level, const QRgb* row)
{
    for (; level < levels_.size(); ++level) {
        Level& step = levels_[level];
        if (step.down && !step.holding) {
            std::copy(row, row + step.pending.size(), step.pending.begin());
            step.holding = true;
            return;
        }
        HalveRow(step.down ? step.pending.data() : row, row, step.made.data(), step.width, step.across);
        step.holding = false;
        row = step.made.data();
    }
    Store(row);
}

// A row of the result as it is stored, written where it stands upright.
void PartReducer::Store(const QRgb* row)
{
    if (madeRows_ >= made_.height())
        return;
    const int w = made_.width();
    const int h = made_.height();
    const bool mirror = orientation_ & QImageIOHandler::TransformationMirror;
    const int y = (orientation_ & QImageIOHandler::TransformationFlip) ? h - 1 - madeRows_ : madeRows_;
    ++madeRows_;
    if (!TurnsSideways(orientation_)) {
        auto* out = reinterpret_cast<QRgb*>(result_.scanLine(y));
        if (mirror)
            std::reverse_copy(row, row + w, out);
        else
            std::copy(row, row + w, out);
        return;
    }
    const qsizetype stride = result_.bytesPerLine() / qsizetype(sizeof(QRgb));
    QRgb* column = reinterpret_cast<QRgb*>(result_.bits()) + (h - 1 - y);
    for (int x = 0; x < w; ++x)
        column[qsizetype(mirror ? w - 1 - x : x) * stride] = row[x];
}

DecodedPicture PartReducer::Take()
{
    if (failed_ || needed_.isEmpty() || madeRows_ < made_.height())
        return {};
    DecodedPicture reduced;
    reduced.image = std::move(result_);
    reduced.region = region_;
    return reduced;
}

DecodedPicture ReducePart(DecodedPicture part, const QRectF& wanted, QSizeF scale)
{
    if (part.image.isNull() || part.region.isEmpty())
        return {};
    const QSize size = part.image.size();
    PartReducer reducer(size, part.region, size, QImageIOHandler::TransformationNone, wanted, scale);
    if (reducer.Needed() == part.image.rect() && reducer.Halvings() == 0) {
        part.region = reducer.Region(); // the decode is the result already
        return part;
    }
    if (!reducer.AddRows(part.image, 0))
        return {};
    part.image = QImage();
    return reducer.Take();
}

QImage RenderPart(const QImage& image, const QRectF& rect, QSize size, ResampleFilter filter)
{
    if (image.isNull() || size.isEmpty() || !(rect.width() > 0) || !(rect.height() > 0))
        return {};
    QImage result(size, QImage::Format_RGB32);
    if (result.isNull())
        return {};
    if (!Resample({image.constBits(), image.width(), image.height(), image.bytesPerLine()},
                  {rect.x(), rect.y(), rect.width(), rect.height()},
                  {result.bits(), result.width(), result.height(), result.bytesPerLine()}, filter))
        return {};
    return result;
}
