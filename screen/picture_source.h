// Pictures and movie stills opened for the image cell: the full size comes from the header, and
// decoding happens later at the smallest scale that still covers what the cell shows. Every
// failure (unreadable, truncated, not a picture, a header that claims too many pixels) is a
// result, never an exception or a crash: the cell then shows its background.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <memory>
#include <string>

// A part of a picture, decoded at some scale.
struct DecodedPicture
{
    QImage image;  // Format_RGB32 (opaque); null when decoding failed
    QRectF region; // the part of the full-size picture that `image` shows, in full-size pixels
};

class PictureSource
{
public:
    virtual ~PictureSource() = default;
    // Width and height from the header.
    virtual QSize FullSize() const = 0;
    // Decodes at least `region` (full-size pixels) with at least `scale` decoded pixels per
    // full-size pixel (scales of 1 and above decode at full size).
    virtual DecodedPicture Decode(const QRect& region, double scale) = 0;
};

// Against decompression bombs: a header may claim at most this many pixels (a 16384 x 16384
// picture), and a decoder may hold at most this many bytes of pixels for one picture, so a
// picture that cannot be decoded within it even at its smallest scale is refused too.
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t(1) << 28;
inline constexpr std::int64_t kMaxDecodeBytes = std::int64_t(512) << 20;

// A still picture in any format Qt's image plugins read, or JPEG 2000 (told by its content, not
// its name); null when it cannot be read or is refused.
std::unique_ptr<PictureSource> OpenStillPicture(const std::string& path);

// A movie opened for one still frame.
class MovieSource : public PictureSource
{
public:
    ~MovieSource() override = default;
    // Frames in the video stream: its own count, else duration x frame rate.
    virtual int FrameCount() const = 0;
    // The frame that Decode shows (0 when never set).
    virtual void SetFrame(int frame) = 0;
};
// Null when the file is no movie that can be opened.
std::unique_ptr<MovieSource> OpenMovie(const std::string& path);

// The largest power-of-two reduction, at most `maxShift` halvings, that keeps at least `scale`.
int ReductionFor(double scale, int maxShift);

// Pixels to an opaque RGB32 image: transparent parts turn black, as over the window's background.
QImage ToOpaqueRgb32(const QImage& image);
