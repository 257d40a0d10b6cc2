// The screensaver host window (an X11 window id from the command line): whether it is still shown
// and how large its client area is. A host that no longer exists reads as not visible.
#pragma once

#include <QSize>
#include <QWindow>

#include <functional>

struct HostWindowState
{
    bool visible = false;
    QSize size;
};

// Asks the X server (errors checked, so a vanished window is simply not visible). Without an X
// connection every host reads as not visible.
HostWindowState QueryHostWindow(WId host);

// Tests replace the query; an empty function restores the X server's.
void SetHostWindowQuery(std::function<HostWindowState(WId)> query);
