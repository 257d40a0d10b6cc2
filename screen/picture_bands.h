// Pictures decoded a band of rows at a time, straight into the reduction of the part a cell shows,
// so that a large picture never stands whole in memory: PNG through libpng, TIFF through libtiff
// (strips and tiles), uncompressed BMP read row by row, and GIFs whose first frame covers the
// whole picture row by row. Each gives the pixels Qt's own reader gives for the same file (the
// same library calls and settings, the same pixel formats, colour tables and conversions), and
// fails where Qt's reader fails: a file cut short or damaged anywhere gives no picture, even past
// the part shown (a GIF cut short shows as far as it goes, as Qt shows it). An interlaced PNG
// holds half of its rows: the first six passes fill the even rows, the seventh brings each odd
// row whole. (16-bit RGB PNGs with a transparent colour, which Qt's reader reads wrong, are read
// as it means to read them.) Variants whose pixels could differ from Qt's have no band decoder and
// are decoded whole through Qt: TIFFs that Qt reads with fix-ups or whose strips are too tall to
// read a band at a time, compressed or 1- and 4-bit BMPs, and GIFs whose first frame is
// interlaced or covers only a part of the picture (Qt composes those on a canvas by its own rules).
#pragma once

#include "screen/picture_pixels.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Up to `size` bytes of the open file `fd` from `offset` on, read again when a signal cut the
// read short: the bytes read, 0 at the end of the file, negative on an error.
ssize_t ReadFileAt(int fd, void* buffer, std::size_t size, std::int64_t offset);

class BandDecoder
{
public:
    virtual ~BandDecoder() = default;
    // The picture as stored, before any orientation tag is applied.
    virtual QSize StoredSize() const = 0;
    // Bytes that a decode holds besides the reduction: its band and the library's own state.
    virtual std::int64_t BandBytes() const = 0;
    // Decodes every row of the picture into `reducer` (made for the whole stored picture at full
    // size), asking `stopped` between reads. False when the file is broken, the decode was told to
    // stop, or there was no memory.
    virtual bool Decode(PartReducer& reducer, const std::function<bool()>& stopped) = 0;
};

// The band decoder for the picture in the open file `fd` of `size` bytes, which Qt's reader names
// `format` and would decode into `qtFormat`; null when the file's variant has none.
std::unique_ptr<BandDecoder> OpenBandDecoder(int fd, std::int64_t size, const QByteArray& format,
                                             QImage::Format qtFormat);

// The pixel format that Qt's reader decodes the BMP in `fd` into, as its header says; Invalid
// for headers it does not tell. Where a BMP is cut short or its runs skip pixels, Qt's reader
// leaves those pixels as it found the picture it reads into: a picture decoded whole is read into
// a zeroed one of this format (black, or a colour table's first colour), never into memory that
// held something else.
QImage::Format BmpDecodedFormat(int fd);

// The canvas that Qt's reader composes the first frame of the GIF in `fd` (of `size` bytes) on:
// the size of the picture that its whole decode gives. Its decode believes a logical screen that
// its size scan (QImageReader::size()) disbelieves, up to ten times 16,384 pixels across a frame
// of one. Empty when the file has no frame. With `header`, the bytes that tell it (from the file's
// start to the first frame's descriptor, at most 16 MiB of them) are kept there.
QSize GifDecodedCanvas(int fd, std::int64_t size, std::string* header = nullptr);
