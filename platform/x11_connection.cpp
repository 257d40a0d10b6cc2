#include "platform/x11_connection.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

namespace vl {

xcb_connection_t* QtX11Connection()
{
    auto* application = qGuiApp;
    if (application == nullptr)
        return nullptr;
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

} // namespace vl
