#include "screen/picture_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// Each pixel the mean of four of `from` (an even number of pixels of `image`, read in place).
QImage Halve(const QImage& image, const QRect& from)
{
    QImage half(from.width() / 2, from.height() / 2, QImage::Format_RGB32);
    if (half.isNull())
        return {};
    for (int y = 0; y < half.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(image.constScanLine(from.top() + 2 * y)) + from.left();
        const auto* b = reinterpret_cast<const QRgb*>(image.constScanLine(from.top() + 2 * y + 1)) + from.left();
        auto* out = reinterpret_cast<QRgb*>(half.scanLine(y));
        for (int x = 0; x < half.width(); ++x) {
            // Red and blue summed side by side, green on its own: ten bits each never overlap.
            const QRgb p0 = a[2 * x], p1 = a[2 * x + 1], p2 = b[2 * x], p3 = b[2 * x + 1];
            const std::uint32_t redBlue =
                (p0 & 0xFF00FFu) + (p1 & 0xFF00FFu) + (p2 & 0xFF00FFu) + (p3 & 0xFF00FFu) + 0x020002u;
            const std::uint32_t green = (p0 & 0xFF00u) + (p1 & 0xFF00u) + (p2 & 0xFF00u) + (p3 & 0xFF00u) + 0x0200u;
            out[x] = kOpaque | ((redBlue >> 2) & 0xFF00FFu) | ((green >> 2) & 0xFF00u);
        }
    }
    return half;
}

} // namespace

QImage ToOpaqueRgb32(QImage image)
{
    if (image.isNull())
        return {};
    switch (image.format()) {
    case QImage::Format_RGB32:
        return image;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: {
        // Premultiplied pixels are the picture over black; then the alpha byte is made opaque.
        const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            if (line == nullptr)
                return {};
            for (int x = 0; x < image.width(); ++x)
                line[x] = (premultiplied ? line[x] : qPremultiply(line[x])) | kOpaque;
        }
        image.reinterpretAsFormat(QImage::Format_RGB32);
        return image;
    }
    default:
        break;
    }
    // Any other format a row at a time: Qt converts a single row on this thread.
    QImage result(image.size(), QImage::Format_RGB32);
    if (result.isNull())
        return {};
    const QList<QRgb> colours = image.colorTable();
    for (int y = 0; y < image.height(); ++y) {
        QImage row(image.constScanLine(y), image.width(), 1, image.bytesPerLine(), image.format());
        if (!colours.isEmpty())
            row.setColorTable(colours);
        const QImage converted = row.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (converted.isNull())
            return {};
        const auto* in = reinterpret_cast<const QRgb*>(converted.constScanLine(0));
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            out[x] = in[x] | kOpaque;
    }
    return result;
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

DecodedPicture ReducePart(DecodedPicture part, const QRectF& wanted, double scale)
{
    if (part.image.isNull() || part.region.isEmpty())
        return {};
    QImage image = std::move(part.image);
    QRectF region = part.region; // what `image` shows
    QRect pixels = CoveringPixels(wanted, region, image.size());
    if (pixels.isEmpty())
        return {};
    double kx = image.width() / region.width();
    double ky = image.height() / region.height();
    auto regionOf = [&](const QRect& rect) {
        return QRectF(region.left() + rect.left() / kx, region.top() + rect.top() / ky, rect.width() / kx,
                      rect.height() / ky);
    };
    // The first halving reads the kept pixels in place, so the whole decode is let go of at once.
    while (std::min(kx, ky) / 2 >= scale - 1e-9 && pixels.width() >= 2 && pixels.height() >= 2) {
        // An even number of pixels, so that each half pixel covers exactly two of them.
        const QRect even(pixels.topLeft(), QSize(pixels.width() & ~1, pixels.height() & ~1));
        QImage half = Halve(image, even);
        if (half.isNull())
            break;
        region = regionOf(even);
        image = std::move(half);
        pixels = image.rect();
        kx /= 2;
        ky /= 2;
    }
    DecodedPicture reduced;
    reduced.region = regionOf(pixels);
    reduced.image = pixels == image.rect() ? std::move(image) : image.copy(pixels);
    if (reduced.image.isNull())
        return {};
    return reduced;
}

QImage RenderPart(const QImage& image, const QRectF& rect, QSize size, ResampleFilter filter)
{
    if (image.isNull() || size.isEmpty() || !(rect.width() > 0) || !(rect.height() > 0))
        return {};
    QImage result(size, QImage::Format_RGB32);
    if (result.isNull())
        return {};
    Resample({image.constBits(), image.width(), image.height(), image.bytesPerLine()},
             {rect.x(), rect.y(), rect.width(), rect.height()},
             {result.bits(), result.width(), result.height(), result.bytesPerLine()}, filter);
    return result;
}
