// The shrink loop as it reads, for holding the fit to it: every size from the start down is
// measured in turn until one fits, then the percent scaling and the vertical placement.
#pragma once

#include "screen/text_fit.h"

#include <algorithm>
#include <string>

inline void LiteralShrinkToFit(TextFitter& fitter, int cellHeight, int bias, const std::string& text, int sizePercent)
{
    fitter.requestedHeight = 0;
    bool wordCheck = true;
    int h = 0;
    int w = 0;
    while (fitter.MeasureText(h, w, text, wordCheck)) {
        const int s = fitter.fontSize;
        if (s <= TextFitter::kSmallestSize)
            break;
        fitter.StepTo(s >= 18 ? s - 2 : s - 1);
    }
    if (sizePercent > 0)
        fitter.fontSize = std::max(TextFitter::kSmallestSize, sizePercent * fitter.fontSize / 100);
    const int free = (cellHeight - h) / 2;
    if (free > 0 && bias >= 0 && bias <= 100)
        fitter.margins.top += free - free * bias / 100;
}

// The whole fit of a fresh fitter: margins of a fifteenth, the start size, the literal loop.
inline void LiteralFit(TextFitter& fitter, int cellWidth, int cellHeight, const std::string& text, int start,
                       int sizePercent)
{
    fitter.margins = {cellWidth / 15, cellHeight / 15, cellWidth / 15, cellHeight / 15};
    fitter.fontSize = start;
    LiteralShrinkToFit(fitter, cellHeight, cellHeight > 800 ? 33 : 0, text, sizePercent);
}
