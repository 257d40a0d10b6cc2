// The X11 host windows, asked through Qt's own xcb connection. Every request is checked: an error
// (a window that has vanished) comes back with the reply instead of reaching Qt's event queue.
#include "platform/host_window.h"

#include "platform/x11_connection.h"

#include <QGuiApplication>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace vl {
namespace {

struct FreeDeleter
{
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// X11 ids are 29-bit; a larger number names no window.
bool IsWindowId(NativeWindowId id)
{
    return id != 0 && id <= 0x1FFFFFFFu;
}

class XcbHostWindows final : public HostWindows
{
public:
    std::optional<WindowSize> ClientSize(NativeWindowId host) override
    {
        xcb_connection_t* connection = QtX11Connection();
        if (connection == nullptr || !IsWindowId(host))
            return std::nullopt;
        xcb_generic_error_t* error = nullptr;
        XcbReply<xcb_get_geometry_reply_t> reply(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, static_cast<xcb_window_t>(host)), &error));
        std::free(error);
        if (!reply)
            return std::nullopt;
        return WindowSize{reply->width, reply->height};
    }

    bool IsVisible(NativeWindowId host) override
    {
        xcb_connection_t* connection = QtX11Connection();
        if (connection == nullptr || !IsWindowId(host))
            return false;
        xcb_generic_error_t* error = nullptr;
        XcbReply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, static_cast<xcb_window_t>(host)), &error));
        std::free(error);
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }
};

XcbHostWindows xcbHostWindows;
std::atomic<HostWindows*> installedHostWindows{&xcbHostWindows};

} // namespace

HostWindows& CurrentHostWindows()
{
    return *installedHostWindows.load();
}

HostWindows* InstallHostWindows(HostWindows* windows)
{
    HostWindows* previous = installedHostWindows.exchange(windows != nullptr ? windows : &xcbHostWindows);
    return previous == &xcbHostWindows ? nullptr : previous;
}

} // namespace vl
