/*
 * Reports whether a host window is viewable and how large it is, from its window id. An installed
 * query function, when set, answers instead of the X server. Otherwise two checked xcb requests on
 * Qt's connection fill a HostWindowState.
 */
#include "platform/host_window.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

std::function<HostWindowState(WId)>& Query()
{
    static std::function<HostWindowState(WId)> query;
    return query;
}

xcb_connection_t* Connection()
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

void SetHostWindowQuery(std::function<HostWindowState(WId)> query)
{
    Query() = std::move(query);
}

HostWindowState QueryHostWindow(WId host)
{
    // An empty function, including one installed by passing an empty query, falls through to the X
    // server.
    if (Query())
        return Query()(host);
    HostWindowState state;
    xcb_connection_t* connection = Connection();
    // With no X11 connection or window id 0, the default state comes back.
    if (connection == nullptr || host == 0)
        return state;
    const auto window = xcb_window_t(host);
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), &error);
    std::free(error);
    if (attributes == nullptr)
        return state;
    state.visible = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    error = nullptr;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), &error);
    std::free(error);
    // A failed geometry request after a successful attributes one leaves the size at its default
    // while visible stays as read.
    if (geometry != nullptr) {
        state.size = QSize(geometry->width, geometry->height);
        std::free(geometry);
    }
    return state;
}
