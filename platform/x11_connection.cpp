#include "platform/x11_connection.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdlib>

// Last: Xlib's macros (None, Bool, Status) would clash with Qt's names. Only its DisplayString
// macro is used, which reads the display's own record; nothing of Xlib is linked for it.
#include <X11/Xlib.h>

namespace vl {

xcb_connection_t* QtX11Connection()
{
    auto* application = qGuiApp;
    if (application == nullptr)
        return nullptr;
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

std::string QtX11DisplayName()
{
    auto* application = qGuiApp;
    auto* x11 = application != nullptr ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr)
        return std::string();
    // Qt opens the display through Xlib, which keeps the name it was opened with ("-display" or
    // DISPLAY); a Qt without Xlib opened the one DISPLAY names.
    if (Display* display = x11->display(); display != nullptr && DisplayString(display) != nullptr)
        return DisplayString(display);
    const char* variable = std::getenv("DISPLAY");
    return variable != nullptr ? variable : std::string();
}

} // namespace vl
