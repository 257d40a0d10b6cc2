// The reduction of a decoded part by its plain rule, on the whole picture in memory: the pixels
// that cover the wanted part, halved as a whole image at a time. The reference that the reduction
// of pictures arriving in bands is held to, pixel for pixel.
#pragma once

#include "screen/picture_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vl::test {

// Averages each 2 x 2 block of `from` into one pixel, or each pair along the one axis that is
// halved; an axis not halved is copied pixel for pixel. Where an axis is halved, `from` must have
// an even size along it so that the second pixel read stays inside it.
inline QImage LiteralHalve(const QImage& image, const QRect& from, bool across, bool down)
{
    QImage half(across ? from.width() / 2 : from.width(), down ? from.height() / 2 : from.height(),
                QImage::Format_RGB32);
    for (int y = 0; y < half.height(); ++y) {
        const int row = from.top() + (down ? 2 * y : y);
        for (int x = 0; x < half.width(); ++x) {
            const int left = from.left() + (across ? 2 * x : x);
            const QRgb p[4] = {image.pixel(left, row), image.pixel(left + (across ? 1 : 0), row),
                               image.pixel(left, row + (down ? 1 : 0)),
                               image.pixel(left + (across ? 1 : 0), row + (down ? 1 : 0))};
            auto mean = [&p](int shift) {
                // Starting at 2 makes the shift round to nearest: 10+11+11+11 = 43, plus 2 is 45,
                // shifted gives 11 where 43/4 is 10.75. On an axis not halved the same pixel is
                // read twice, so dividing by four still gives its mean.
                int sum = 2;
                for (QRgb each : p)
                    sum += (each >> shift) & 0xFF;
                return sum >> 2;
            };
            half.setPixel(x, y, qRgb(mean(16), mean(8), mean(0)));
        }
    }
    return half;
}

inline DecodedPicture LiteralReducePart(const DecodedPicture& part, const QRectF& wanted, QSizeF scale)
{
    QImage image = part.image;
    QRectF region = part.region;
    double kx = image.width() / region.width();
    double ky = image.height() / region.height();
    // The small margins keep float error from adding a pixel when an edge falls exactly on a pixel
    // boundary: left 100 at kx 0.5 gives 50, not 49.
    const int x0 = int(std::floor((wanted.left() - region.left()) * kx + 1e-6));
    const int y0 = int(std::floor((wanted.top() - region.top()) * ky + 1e-6));
    const int x1 = int(std::ceil((wanted.right() - region.left()) * kx - 1e-6));
    const int y1 = int(std::ceil((wanted.bottom() - region.top()) * ky - 1e-6));
    // The bottom-right QPoint is inclusive, hence the minus one.
    QRect pixels = QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)).intersected(image.rect());
    if (pixels.isEmpty())
        return {};
    auto regionOf = [&](const QRect& rect) {
        return QRectF(region.left() + rect.left() / kx, region.top() + rect.top() / ky, rect.width() / kx,
                      rect.height() / ky);
    };
    const double larger = std::max(scale.width(), scale.height());
    for (;;) {
        // Both axes halve together while the smaller density still reaches the larger wanted
        // scale. Traced with kx = ky = 1 and scale 1/3: 1/2 ≥ 1/3 halves to 0.5, then 1/4 < 1/3
        // and the per-axis test 0.25 ≥ 2/3 fails, so it stops at 0.5.
        bool across = std::min(kx, ky) / 2 >= larger - 1e-9 && pixels.width() >= 2 && pixels.height() >= 2;
        bool down = across;
        if (!across) {
            across = kx / 2 >= 2 * scale.width() - 1e-9 && pixels.width() >= 2;
            down = ky / 2 >= 2 * scale.height() - 1e-9 && pixels.height() >= 2;
        }
        if (!across && !down)
            break;
        // An odd last column or row is dropped so that every output pixel has a full pair.
        const QRect even(pixels.topLeft(), QSize(across ? pixels.width() & ~1 : pixels.width(),
                                                 down ? pixels.height() & ~1 : pixels.height()));
        image = LiteralHalve(image, even, across, down);
        // Called before kx and ky are halved, so the region is measured at the density of the
        // image just halved.
        region = regionOf(even);
        pixels = image.rect();
        kx /= across ? 2 : 1;
        ky /= down ? 2 : 1;
    }
    return {image.copy(pixels), regionOf(pixels)};
}

} // namespace vl::test
