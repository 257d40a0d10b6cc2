#include "platform/cursor_position.h"

#include "platform/x11_connection.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

class KnownPosition final : public AskedCursorPosition
{
public:
    explicit KnownPosition(QPoint position) : position_(position) {}
    QPoint Get() override { return position_; }

private:
    QPoint position_;
};

// The pointer query of the X server's first screen, as Qt asks it; its reply is read when wanted
// and otherwise thrown away unread.
class X11Position final : public AskedCursorPosition
{
public:
    X11Position(xcb_connection_t* connection, xcb_window_t root)
        : connection_(connection), cookie_(xcb_query_pointer(connection, root))
    {
        xcb_flush(connection_);
    }
    ~X11Position() override
    {
        if (!answered_)
            xcb_discard_reply(connection_, cookie_.sequence);
    }
    QPoint Get() override
    {
        if (!answered_) {
            answered_ = true;
            if (xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(connection_, cookie_, nullptr)) {
                position_ = QPoint(reply->root_x, reply->root_y);
                std::free(reply);
            }
        }
        return position_;
    }

private:
    xcb_connection_t* connection_;
    xcb_query_pointer_cookie_t cookie_;
    bool answered_ = false;
    QPoint position_;
};

// Window system pixels are the program's own only where no screen is scaled.
bool Unscaled()
{
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->devicePixelRatio() != 1.0)
            return false;
    return true;
}

} // namespace

std::unique_ptr<AskedCursorPosition> AskedCursorPosition::Ask()
{
    xcb_connection_t* connection = vl::QtX11Connection();
    if (connection != nullptr && Unscaled()) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (screen != nullptr)
            return std::make_unique<X11Position>(connection, screen->root);
    }
    return std::make_unique<KnownPosition>(QCursor::pos());
}
