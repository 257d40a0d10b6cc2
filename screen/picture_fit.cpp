/*
 * Fits a picture into a view. A zoom is picked by goal and kept from shrinking past a limit, then
 * each axis gets a random pan within its overflow or centring bands, and the placement is turned
 * into a source rectangle and destination size. Movie frames are chosen within a trimmed range.
 */
#include "screen/picture_fit.h"

#include "utility/zk_random.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace {

// trunc(value) kept within low .. high: a zoomed size or offset of an extreme picture may lie far
// outside int, and converting such a value is undefined.
int TruncWithin(double value, int low, int high)
{
    if (!(value > low)) // also NaN
        return low;
    if (value >= high)
        return high;
    return static_cast<int>(value);
}

int TruncToInt(double value)
{
    return TruncWithin(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

} // namespace

double GoalZoom(int vw, int vh, int pw, int ph, int goal)
{
    // A view or picture with no width or height gives 100, no zoom at all.
    if (vw < 1 || pw < 1 || vh < 1 || ph < 1)
        return 100;
    const double rx = static_cast<double>(vw) / pw;
    const double ry = static_cast<double>(vh) / ph;
    const double larger = std::max(rx, ry);
    const double smaller = std::min(rx, ry);
    switch (goal) {
    case kFitEntireImage:
        return 100 * smaller;
    case kSmallImagesFit:
        // Example: view 800 x 600, picture 400 x 1000, so rx 2 and ry 0.6. kSmallImagesFit sees rx
        // > 1 and fits it whole at 60; the default fills at 200, cropping the height.
        return rx > 1 || ry > 1 ? 100 * smaller : 100 * larger;
    default:
        return 100 * larger;
    }
}

int ShrinkLimit(int limitPercent)
{
    // -1 draws a random limit; the clamp keeps any result within 1..99.
    int p = limitPercent == -1 ? ZK_RandomInt(5, 100) : limitPercent;
    return std::clamp(p, 1, 99);
}

double LimitShrink(double zoom, int limit)
{
    // Only shrinking zooms below the limit are raised. For example, zoom 30 with limit 50 gives
    // 50, and zoom 120 stays. A limit of 1 never acts.
    if (zoom < 100 && zoom < limit && limit >= 2)
        return limit;
    return zoom;
}

AxisPlacement PlaceAxis(int overflow)
{
    int pan = 0;
    // Example: overflow -7 gives pan -3, since division truncates toward zero, so bands of 3 go on
    // each side. Overflow 0 or 1 gives no pan.
    if (overflow > 1)
        pan = ZK_RandomInt(0, overflow - 1);
    else if (overflow < 0)
        pan = overflow / 2;
    AxisPlacement axis;
    if (pan > 0)
        axis.offset = pan;
    else if (pan < 0)
        axis.bandLow = axis.bandHigh = -pan;
    return axis;
}

CropPlacement PlaceCrop(double zoom, int vw, int vh, int pw, int ph)
{
    CropPlacement placement;
    placement.zoom = zoom;
    if (vw < 1 || pw < 1 || vh < 1 || ph < 1)
        return placement;
    const double f = 0.01 * zoom;
    // Overflow is the zoomed size less the view. For example, pw 1000 at zoom 50 in vw 400 gives
    // 100.
    const int overX = TruncToInt(pw * f - vw);
    const int overY = TruncToInt(ph * f - vh);
    placement.x = PlaceAxis(overX);
    placement.y = PlaceAxis(overY);
    return placement;
}

ResampledCrop ResampleCrop(const CropPlacement& placement, int vw, int vh, int pw, int ph)
{
    ResampledCrop crop;
    const double f = 0.01 * placement.zoom;
    crop.dw = vw - (placement.x.bandLow + placement.x.bandHigh);
    crop.dh = vh - (placement.y.bandLow + placement.y.bandHigh);
    // Within the picture, and at least one pixel each way: a picture thinner than the view's
    // aspect (a 1 x 1 picture, a line) would otherwise give no source at all and a black cell.
    crop.sx = TruncWithin(placement.x.offset / f, 0, std::max(0, pw - 1));
    crop.sy = TruncWithin(placement.y.offset / f, 0, std::max(0, ph - 1));
    // The view's width in picture pixels, e.g. vw 400 at f 0.5 gives 800, cut to what lies right
    // of sx.
    crop.sw = TruncWithin(vw / f, 1, std::max(1, pw - crop.sx));
    crop.sh = TruncWithin(vh / f, 1, std::max(1, ph - crop.sy));

    // Bands that narrow the destination centre it, e.g. ox -6 gives bands of 3.
    const int ox = std::min(0, crop.dw - vw);
    const int oy = std::min(0, crop.dh - vh);
    crop.shown.zoom = 100;
    crop.shown.x.bandLow = crop.shown.x.bandHigh = static_cast<int>(ox * -0.5);
    crop.shown.y.bandLow = crop.shown.y.bandHigh = static_cast<int>(oy * -0.5);
    return crop;
}

FrameRange MovieFrameRange(int frameCount)
{
    FrameRange range;
    // Longer movies skip 100 frames at each end, e.g. 5000 frames gives 100..4900.
    if (frameCount <= 1000) {
        range.hi = frameCount - 1;
    } else {
        range.lo = 100;
        range.hi = frameCount - 100;
    }
    if (range.hi < range.lo)
        range.hi = range.lo;
    return range;
}

int ChooseMovieFrame(int frameCount, int hint)
{
    const FrameRange range = MovieFrameRange(frameCount);
    // A hint of 0, or one at or past hi, gives a random frame instead.
    if (hint > 0 && hint < range.hi)
        return hint;
    return ZK_RandomInt(range.lo, range.hi);
}

bool IsMovieFileName(const std::string& file)
{
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = file.substr(dot);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".avi" || extension == ".mpg" || extension == ".mpeg" || extension == ".mp4" ||
           extension == ".wmv";
}
