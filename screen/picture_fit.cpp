#include "screen/picture_fit.h"

#include "utility/zk_random.h"

#include <algorithm>
#include <cctype>

double GoalZoom(int vw, int vh, int pw, int ph, int goal)
{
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
        return rx > 1 || ry > 1 ? 100 * smaller : 100 * larger;
    default:
        return 100 * larger;
    }
}

int ShrinkLimit(int limitPercent)
{
    int p = limitPercent == -1 ? ZK_RandomInt(5, 100) : limitPercent;
    return std::clamp(p, 1, 99);
}

double LimitShrink(double zoom, int limit)
{
    if (zoom < 100 && zoom < limit && limit >= 2)
        return limit;
    return zoom;
}

AxisPlacement PlaceAxis(int overflow)
{
    int pan = 0;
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
    const int overX = static_cast<int>(pw * f - vw);
    const int overY = static_cast<int>(ph * f - vh);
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
    crop.sx = static_cast<int>(placement.x.offset / f);
    crop.sy = static_cast<int>(placement.y.offset / f);
    crop.sw = static_cast<int>(vw / f);
    crop.sh = static_cast<int>(vh / f);
    if (crop.sx + crop.sw > pw)
        crop.sw = pw - crop.sx;
    if (crop.sy + crop.sh > ph)
        crop.sh = ph - crop.sy;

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
