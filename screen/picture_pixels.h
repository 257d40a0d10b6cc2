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

#include <cstdint>
#include <vector>

// Pixels to an opaque RGB32 image: transparent parts turn black, as over the window's background,
// RGB32 pixels that carry a see-through alpha included. Converts 32-bit pictures in place when
// `image` holds the only reference.
QImage ToOpaqueRgb32(QImage image);

// A picture of `size` and `format` whose pixels are all zero, in memory that the system hands out
// zeroed (so a large one costs no pass over it), with the colour table that a fresh picture of the
// format has; null without memory. Decoders that leave pixels unwritten leave them black, or a
// colour table's first colour, never what the memory held.
QImage ZeroedImage(QSize size, QImage::Format format);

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
// keeps no more than four times what the view shows along its length. Null when there is no
// memory for it.
DecodedPicture ReducePart(DecodedPicture part, const QRectF& wanted, QSizeF scale);

// ReducePart on a picture that arrives a band of rows at a time, top to bottom, as a decoder
// gives them, in the order the file stores them: rows and columns that the result does not read
// are skipped as they come, and each halving keeps at most a row, so a decode holds the result
// and a few rows besides its own band. The result is what ReducePart gives for the whole decoded
// picture turned upright, pixel for pixel.
class PartReducer
{
public:
    // The decoded pixels (`size`, in the stored orientation) show `region` (full-size pixels) of
    // a stored picture of `stored`, which `orientation` turns upright; `wanted` and `scale` are
    // ReducePart's, in the upright picture.
    PartReducer(QSize size, const QRectF& region, QSize stored, Orientation orientation, const QRectF& wanted,
                QSizeF scale);
    // The decoded pixels that the result reads; empty when it shows nothing.
    const QRect& Needed() const { return needed_; }
    // Halvings along the way, and what the result shows: with no halving and every pixel
    // needed, the decoded pixels are the result.
    int Halvings() const { return int(levels_.size()); }
    const QRectF& Region() const { return region_; }
    // The size of what Take() gives, upright.
    QSize Size() const { return UprightSize(made_, orientation_); }
    // The bytes that the reduction holds at most: the result, the rows in progress and a band
    // of needed pixels made opaque.
    std::int64_t Bytes() const;
    // The next rows of the decoded pixels, from row `first` on, in any format that
    // ToOpaqueRgb32 takes (a band, or the whole picture); their first pixel is the decoded
    // pixels' column `firstColumn`, and they hold at least the needed columns. Rows before the
    // next one expected are not taken again. False when there was no memory.
    bool AddRows(const QImage& rows, int first, int firstColumn = 0);
    // The reduced part once every needed row came; null before that, or without memory.
    DecodedPicture Take();

private:
    struct Level
    {
        bool across = false; // halvings in the stored picture's directions
        bool down = false;
        int width = 0; // pixels of a row that this level makes
        std::vector<QRgb> pending;
        bool holding = false;
        std::vector<QRgb> made;
    };
    bool Prepare();
    void Push(std::size_t level, const QRgb* row);
    void Store(const QRgb* row);

    Orientation orientation_;
    QRect needed_;              // decoded pixels read, stored orientation
    std::vector<Level> levels_; // one per halving
    QSize made_;                // the result, stored orientation
    QRectF region_;             // what the result shows, upright
    bool prepared_ = false;
    bool failed_ = false;
    int nextRow_ = 0;  // of the decoded pixels
    int madeRows_ = 0; // of the result, stored orientation
    QImage result_;
};

// Renders `rect` (pixels of `image`) into a new image of `size`; null when there is nothing to
// render or no memory for it (never an exception). Every pixel of the result is written by the
// resampler.
QImage RenderPart(const QImage& image, const QRectF& rect, QSize size, ResampleFilter filter);
