// JPEG 2000 pictures through OpenJPEG: what a decoder process (jpeg2000_process.h) does with a
// file. OpenJPEG cannot be stopped or bounded from inside a process, so only a decoder process
// loads it; the show itself only tells a JPEG 2000 file by its first bytes.
#pragma once

#include "screen/picture_pixels.h"

#include <QRect>
#include <QSize>
#include <QSizeF>

#include <cstdint>
#include <optional>

enum class Jpeg2000Kind { None, Jp2, Codestream };

// A JP2 file or a raw codestream, told by the first bytes of the open file `fd`; None for anything
// else.
Jpeg2000Kind Jpeg2000KindOf(int fd);

// A picture as OpenJPEG read its header. Plain values only: it crosses between the processes as
// it is.
struct Jpeg2000Picture
{
    // The picture on the reference grid: [left, right) x [top, bottom).
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    std::int32_t components = 0;
    // The first component's subsampling: the decoded pixels are that component's.
    std::int32_t firstDx = 1, firstDy = 1;
    // The most halvings that a decode may ask for: the fewest resolutions of any component, less one.
    std::int32_t reductions = 0;
    // What sets the memory a decode is given: the tile grid, the code-blocks (the base-2 logarithms
    // of the smallest sides of any component's) and the quality layers.
    std::int64_t tileWidth = 0, tileHeight = 0, tiles = 0;
    std::int32_t blockWidthLog2 = 6, blockHeightLog2 = 6;
    std::int32_t layers = 1;

    QSize Size() const { return QSize(int(right - left), int(bottom - top)); }
    // Values that OpenJPEG gives for a header it read (the show takes no others from a decoder
    // process): a picture on the 32-bit grid, at most 16,384 components and 65,535 tiles and
    // layers, subsampling by at most 255, code-blocks of 4 to 1,024 samples a side.
    bool Plausible() const
    {
        return left >= 0 && top >= 0 && right > left && bottom > top && right <= INT32_MAX && bottom <= INT32_MAX &&
               components >= 1 && components <= 16384 && firstDx >= 1 && firstDx <= 255 && firstDy >= 1 &&
               firstDy <= 255 && reductions >= 0 && reductions <= 32 && tileWidth >= 1 && tileHeight >= 1 &&
               tiles >= 1 && tiles <= 65535 && blockWidthLog2 >= 2 && blockWidthLog2 <= 10 && blockHeightLog2 >= 2 &&
               blockHeightLog2 <= 10 && layers >= 1 && layers <= 65535;
    }
    // Another read of the file declares the same picture.
    bool SamePicture(const Jpeg2000Picture& other) const
    {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom &&
               components == other.components && firstDx == other.firstDx && firstDy == other.firstDy &&
               reductions == other.reductions;
    }
};

// The size of the pixels that a decode of `region` (pixels of the picture, from its top left) at
// 1/2^shift gives: OpenJPEG's rounding of the first component's grid.
QSize Jpeg2000DecodedSize(const Jpeg2000Picture& picture, const QRect& region, int shift);

// What a decode of `region` at 1/2^shift gives, reduced for `keep` as DecodeJpeg2000 reduces it
// (not reduced when `keep` is empty): the size of its pixels and the part of the picture, in its
// pixels, that they show. The show takes from a decoder process only pixels of this shape.
struct Jpeg2000Shape
{
    QSize size;
    QRectF region;
};
Jpeg2000Shape Jpeg2000DecodeShape(const Jpeg2000Picture& picture, const QRect& region, int shift, QSizeF keep);

// In a decoder process, once its limits are set: OpenJPEG loaded. False when it cannot be.
bool LoadOpenJpeg();

// The header of the JPEG 2000 file open as `fd`, read by OpenJPEG; nothing when it cannot be read.
std::optional<Jpeg2000Picture> ReadJpeg2000Header(int fd);

// `region` (pixels of the picture) of the JPEG 2000 file open as `fd` at 1/2^shift, when the file
// still declares `opened`: opaque RGB32 pixels of Jpeg2000DecodedSize. With `keep` not empty,
// reduced as ReducePart(decoded, region, keep) reduces it. Null when it cannot be decoded.
DecodedPicture DecodeJpeg2000(int fd, const Jpeg2000Picture& opened, const QRect& region, int shift, QSizeF keep);
