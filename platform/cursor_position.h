// The cursor position, asked of the window system without waiting for its answer. Right after a
// full-screen window is first shown the X server is busy drawing it for tens of milliseconds, and
// a position asked for then (the input watch's reference) would hold start-up up until it is
// done, although it is read only later, if at all. The answer is the position at the moment of
// the asking, as QCursor::pos() gives it.
#pragma once

#include <QPoint>

#include <memory>

class AskedCursorPosition
{
public:
    // Asks now: of the X server when the program runs on it unscaled, else at once.
    static std::unique_ptr<AskedCursorPosition> Ask();
    virtual ~AskedCursorPosition() = default;
    // The answer, waited for when it has not come yet.
    virtual QPoint Get() = 0;
};
