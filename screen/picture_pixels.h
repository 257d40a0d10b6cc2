// Pixel work on decoded pictures, shared by the decoding workers and the image cell: making the
// pixels opaque RGB32, turning a picture upright, cropping it to a part, halving it down to a
// scale and rendering a part at a size. None of it uses Qt's own thread pool, so it runs the same
// on any thread and cannot wait on threads that fail to start.
#pragma once

#include "screen/resample.h"

#include <QImage>
#include <QImageIOHandler>
#include <QRectF>
#include <QSize>
#include <QSizeF>

// Pixels to an opaque RGB32 image: transparent parts turn black, as over the window's background,
// RGB32 pixels that carry a see-through alpha included. Converts 32-bit pictures in place when
// `image` holds the only reference.
QImage ToOpaqueRgb32(QImage image);

// The largest power-of-two reduction, at most `maxShift` halvings, that keeps at least `scale`.
int ReductionFor(double scale, int maxShift);

// Orientation of the stored pixels, as the picture's orientation tag says; the picture is upright
// after mirroring and flipping, then turning 90 degrees clockwise where the flag says so.
using Orientation = QImageIOHandler::Transformations;
bool TurnsSideways(Orientation orientation);
QSize UprightSize(QSize stored, Orientation orientation);
// Between rectangles of the stored picture (of size `stored`) and of the upright picture.
QRectF StoredToUpright(const QRectF& rect, QSize stored, Orientation orientation);
QRectF UprightToStored(const QRectF& rect, QSize stored, Orientation orientation);
// The stored pixels turned upright (RGB32 in, RGB32 out).
QImage TurnUpright(const QImage& image, Orientation orientation);

// A part of a picture, decoded at some scale: `image` (RGB32, opaque; null when decoding failed)
// shows `region` of the full picture, in full-size pixels.
struct DecodedPicture
{
    QImage image;
    QRectF region;
};

// `part` (full-size pixels) in pixels of `image`, which shows `region` of the picture.
QRectF PixelsOf(const QImage& image, const QRectF& region, const QRectF& part);

// Crops `part` to the pixels that cover `wanted` (full-size pixels), then halves it (each pixel
// the mean of four) while it keeps at least the larger of `scale`'s two in both directions
// (pixels per full-size pixel, across and down); then halves a direction on its own (the mean of
// two) while it keeps at least twice its own scale. So a picture stretched far out of its shape
// keeps no more than four times what the view shows along its length.
DecodedPicture ReducePart(DecodedPicture part, const QRectF& wanted, QSizeF scale);

// Renders `rect` (pixels of `image`) into a new image of `size`; null when there is nothing to
// render or no memory for it (never an exception). Every pixel of the result is written by the
// resampler.
QImage RenderPart(const QImage& image, const QRectF& rect, QSize size, ResampleFilter filter);
