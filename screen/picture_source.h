// Pictures and movie stills opened for the image cell: the full size comes from the header, and
// decoding happens later at the smallest scale that still covers what the cell shows; PNG, TIFF
// and BMP pictures are decoded a band of rows at a time and reduced as the rows come, never held
// whole (picture_bands.h). Every
// failure (unreadable, truncated, not a picture, a header that claims too many pixels, a file
// that changes while it is read) is a result, never an exception or a crash: the cell then shows
// its background. Pictures with an orientation tag are given upright: sizes and regions are
// those of the upright picture.
#pragma once

#include "screen/picture_pixels.h"

#include <QRect>
#include <QSize>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class PictureSource
{
public:
    virtual ~PictureSource() = default;
    // Width and height from the header.
    virtual QSize FullSize() const = 0;
    // Decodes at least `region` (full-size pixels) with at least `scale` decoded pixels per
    // full-size pixel (scales of 1 and above decode at full size).
    virtual DecodedPicture Decode(const QRect& region, double scale) = 0;
    // The bytes of pixels that such a decode holds at once, at most.
    virtual std::int64_t DecodeBytes(const QRect& region, double scale) const = 0;
    // What ReducePart keeps of the decode of `region` at `scale` (decoded pixels per full-size
    // pixel, across and down), and the bytes that making it holds at once, at most. Pictures that
    // are decoded a band at a time are reduced as the bands come and never held whole; others
    // are decoded at the larger of the two scales and then reduced.
    virtual DecodedPicture DecodeReduced(const QRect& region, QSizeF scale);
    virtual std::int64_t ReducedBytes(const QRect& region, QSizeF scale) const;

    // Asked between reads or packets of a decode (a JPEG 2000 decode, which runs in a process of
    // its own, asks it while it waits): once it answers true, the decode ends early with no picture.
    void SetStop(std::function<bool()> stop) { stop_ = std::move(stop); }
    // Asked before a decode takes `bytes` more than DecodeBytes or ReducedBytes counted (a JPEG
    // 2000 decode that ran out of the memory it was first given tries once more with the most a
    // decode may take), once what they counted is no longer in use: true once they may be held,
    // false when the decode is to give up. Unset, the bytes are taken.
    void SetMoreBytes(std::function<bool(std::int64_t)> more) { more_ = std::move(more); }

protected:
    bool Stopped() const { return stop_ && stop_(); }
    bool MayTakeMore(std::int64_t bytes) const { return !more_ || more_(bytes); }
    const std::function<bool()>& Stop() const { return stop_; }

private:
    std::function<bool()> stop_;
    std::function<bool(std::int64_t)> more_;
};

// Against decompression bombs: a header may claim at most this many pixels (a 16384 x 16384
// picture), and a decoder may hold at most this many bytes of pixels for one picture, so a
// picture that cannot be decoded within it even at its smallest scale is refused too.
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t(1) << 28;
inline constexpr std::int64_t kMaxDecodeBytes = std::int64_t(512) << 20;

// Sets the decoders' process-wide limits once; call on the main thread before any worker decodes.
void PreparePictureDecoding();

// A still picture in any format Qt's image plugins read, or JPEG 2000 (told by its content, not
// its name); null when it cannot be read or is refused. `stop` is asked while a JPEG 2000 header
// is read in its decoder process.
std::unique_ptr<PictureSource> OpenStillPicture(const std::string& path, const std::function<bool()>& stop = {});

// Where decoders tell what went wrong beyond a broken file (a decoder process that died or went
// past its limits), a line at a time, from whichever thread decodes: to `log` once it is set (the
// show's debug log; it is called under a lock, so that no call is under way once it is unset),
// else nowhere.
void SetPictureProblemLog(std::function<void(const std::string&)> log);
void LogPictureProblem(const std::string& line);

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
