// The image cell's arithmetic: the zoom for a crop goal, the shrink limit, the pan and the bands,
// the source rectangle of the resampling path and the movie frame choice. Random draws go
// through ZK_RandomInt in the order the cell makes them.
#pragma once

#include <string>

// Crop goals, the item indices of the "Crop Goal:" option.
enum CropGoal { kFitSmallDimension = 0, kFitEntireImage = 1, kSmallImagesFit = 2 };

// Zoom in percent for a picture of pw x ph in a view of vw x vh; 100 when either is empty.
// Goals other than the three behave as "Fit small dimension".
double GoalZoom(int vw, int vh, int pw, int ph, int goal);

// The shrink limit: -1 draws one from 5 to 100; the result is kept within 1 to 99.
int ShrinkLimit(int limitPercent);
// A zoom below 100 and below the limit becomes the limit (a limit of 1 never limits).
double LimitShrink(double zoom, int limit);

// Offset into the zoomed picture and the bands beside it, for one direction.
struct AxisPlacement
{
    int offset = 0;
    int bandLow = 0; // left or top
    int bandHigh = 0;
};
// overflow: zoomed picture size less view size, truncated. Above 1 a random pan of 0 to
// overflow - 1; below 0 bands of half the shortfall on each side; 0 and 1 neither.
AxisPlacement PlaceAxis(int overflow);

struct CropPlacement
{
    double zoom = 100;
    AxisPlacement x;
    AxisPlacement y;
};
// The pan (x drawn before y) and bands of a picture at `zoom` percent; nothing for empty sizes.
CropPlacement PlaceCrop(double zoom, int vw, int vh, int pw, int ph);

// The resampling path: the picture's rectangle rendered into a bitmap of the shown size.
struct ResampledCrop
{
    int sx = 0, sy = 0, sw = 0, sh = 0; // source rectangle in picture pixels
    int dw = 0, dh = 0;                 // size of the rendered bitmap
    CropPlacement shown;                // zoom 100, no offset, bands around the bitmap
};
ResampledCrop ResampleCrop(const CropPlacement& placement, int vw, int vh, int pw, int ph);

// Movie frames a still may come from: all of a short movie, all but 100 at each end of one over
// 1000 frames; never an empty range.
struct FrameRange
{
    int lo = 0;
    int hi = 0;
};
FrameRange MovieFrameRange(int frameCount);
// The hint when 0 < hint < hi, else a random frame of the range.
int ChooseMovieFrame(int frameCount, int hint);

// The extension from the last dot, lower-cased, is one of .avi .mpg .mpeg .mp4 .wmv.
bool IsMovieFileName(const std::string& file);
