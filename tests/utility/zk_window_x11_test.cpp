// Embedding into a real host window under Xvfb: the test creates the host on a connection of its
// own, as another program would, and destroys it at the end.
#include <gtest/gtest.h>

#include <memory>
#include <vector>
#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

#include "platform/host_window.h"
#include "utility/zk_window.h"

namespace {

xcb_connection_t* QtConnection()
{
    // This is Qt's own X connection, so queries through it see the windows Qt created.
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// A plain X window of another client.
class HostWindow
{
public:
    // xcb_connect with null arguments uses the display named by DISPLAY. This gives the host a
    // client of its own, separate from Qt's.
    HostWindow(int width, int height) : connection_(xcb_connect(nullptr, nullptr))
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        id_ = xcb_generate_id(connection_);
        // The window is placed at 30,40 on the first screen's root, with no border, and it is
        // mapped at once.
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id_, screen->root, 30, 40, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        Map(true);
    }
    ~HostWindow()
    {
        // The window is destroyed before the connection closes. Destroy is a no-op if the test has
        // already destroyed it.
        Destroy();
        xcb_disconnect(connection_);
    }
    xcb_window_t Id() const { return id_; }
    void Map(bool map)
    {
        if (map)
            xcb_map_window(connection_, id_);
        else
            xcb_unmap_window(connection_, id_);
        Sync();
    }
    void Destroy()
    {
        if (destroyed_)
            return;
        xcb_destroy_window(connection_, id_);
        // The round trip makes the destruction visible to Qt's connection before the test checks
        // the host again.
        Sync();
        destroyed_ = true;
    }

private:
    // A round trip: everything sent before has been carried out by the server.
    void Sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    xcb_connection_t* connection_;
    xcb_window_t id_ = 0;
    bool destroyed_ = false;
};

// The defaults of -1 and 0 remain when a query gets no reply.
struct Placement
{
    xcb_window_t parent = 0;
    int x = -1, y = -1, width = 0, height = 0;
};

Placement PlacementOf(WId window)
{
    xcb_connection_t* connection = QtConnection();
    Placement placement;
    // Each reply is allocated by xcb, and the caller must release it with free.
    if (auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr)) {
        placement.parent = tree->parent;
        std::free(tree);
    }
    if (auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr)) {
        // The position is relative to the parent that the tree query found, and that parent is
        // kept.
        placement = {placement.parent, geometry->x, geometry->y, geometry->width, geometry->height};
        std::free(geometry);
    }
    return placement;
}

TEST(ZkEmbedWindowInParentX11, BecomesTheHostsChildAndFollowsItsVisibility)
{
    HostWindow host(320, 240);
    vl::HostWindows& hosts = vl::CurrentHostWindows();
    // Visibility and size are read from the live X window. The size matches the size given at
    // creation.
    EXPECT_TRUE(hosts.IsVisible(host.Id()));
    EXPECT_EQ(hosts.ClientSize(host.Id()), (vl::WindowSize{320, 240}));

    QWidget widget;
    widget.resize(100, 80);
    ASSERT_TRUE(ZK_EmbedWindowInParent(&widget, host.Id()));
    QApplication::processEvents();
    Placement placement = PlacementOf(widget.winId());
    EXPECT_EQ(placement.parent, host.Id());
    EXPECT_EQ(placement.x, 0);
    EXPECT_EQ(placement.y, 0);
    // The 100 by 80 widget takes the host's full 320 by 240.
    EXPECT_EQ(placement.width, 320);
    EXPECT_EQ(placement.height, 240);
    EXPECT_TRUE(widget.isVisible());
    // The host QWindow is kept so it can be compared once the native window has been recreated.
    QWindow* hostObject = widget.windowHandle()->parent();

    // A change of window flags recreates the native window: embedding again reuses the host object.
    widget.setWindowFlags(widget.windowFlags() | Qt::WindowStaysOnTopHint);
    ASSERT_TRUE(ZK_EmbedWindowInParent(&widget, host.Id()));
    QApplication::processEvents();
    EXPECT_TRUE(widget.isWindow());
    EXPECT_TRUE(widget.isVisible());
    EXPECT_EQ(PlacementOf(widget.winId()).parent, host.Id());
    // The embedded widget is still its own top-level window in Qt, with the same host object as
    // its parent window.
    EXPECT_EQ(widget.windowHandle()->parent(), hostObject);

    // Into another host and back out with the widget's end.
    HostWindow second(200, 150);
    ASSERT_TRUE(ZK_EmbedWindowInParent(&widget, second.Id()));
    QApplication::processEvents();
    EXPECT_EQ(PlacementOf(widget.winId()).parent, second.Id());
    // After the move, the widget takes the second host's width.
    EXPECT_EQ(PlacementOf(widget.winId()).width, 200);
    // The widget goes back into the first host before that host is unmapped and destroyed.
    ASSERT_TRUE(ZK_EmbedWindowInParent(&widget, host.Id()));

    host.Map(false);
    // Visibility follows the host's map state.
    EXPECT_FALSE(hosts.IsVisible(host.Id()));
    host.Map(true);
    EXPECT_TRUE(hosts.IsVisible(host.Id()));

    host.Destroy();
    EXPECT_FALSE(hosts.IsVisible(host.Id()));
    EXPECT_EQ(hosts.ClientSize(host.Id()), std::nullopt);
    // Once the host is destroyed, embedding into it is refused.
    EXPECT_FALSE(ZK_EmbedWindowInParent(&widget, host.Id()));
}

TEST(ZkEmbedWindowInParentX11, MissingOrImpossibleHostsReadAsNotVisible)
{
    vl::HostWindows& hosts = vl::CurrentHostWindows();
    for (vl::NativeWindowId id :
         {vl::NativeWindowId{0}, vl::NativeWindowId{0x3FFFFFF}, vl::NativeWindowId{0x1'0000'0000}}) {
        EXPECT_FALSE(hosts.IsVisible(id)) << id;
        EXPECT_EQ(hosts.ClientSize(id), std::nullopt) << id;
    }
}

// Index of each window in the root's stacking order (bottom first).
int StackingIndex(WId window)
{
    xcb_connection_t* connection = QtConnection();
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
    // The result stays -1 when the window is not a direct child of the root.
    int index = -1;
    if (tree != nullptr) {
        xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            if (children[i] == window)
                index = i;
        }
        std::free(tree);
    }
    return index;
}

TEST(ZkRestoreTopMostsX11, RaisesStayOnTopWindowsAboveOthers)
{
    QWidget onTop(nullptr, Qt::WindowStaysOnTopHint);
    QWidget normal;
    onTop.show();
    normal.show();
    normal.raise();
    QApplication::processEvents();
    // The later raise puts normal above the stay-on-top window, which sets the precondition for
    // the checks below.
    ASSERT_LT(StackingIndex(onTop.winId()), StackingIndex(normal.winId()));

    // With false, the stacking order is left as it is.
    ZK_RestoreTopMosts(false);
    QApplication::processEvents();
    EXPECT_LT(StackingIndex(onTop.winId()), StackingIndex(normal.winId()));

    ZK_RestoreTopMosts(true);
    QApplication::processEvents();
    // With true, the stay-on-top window is raised above the normal one.
    EXPECT_GT(StackingIndex(onTop.winId()), StackingIndex(normal.winId()));
}

TEST(ZkRestoreTopMostsX11, KeepsOwnedWindowsAboveTheirStayOnTopOwner)
{
    QWidget onTop(nullptr, Qt::WindowStaysOnTopHint);
    QWidget dialog; // no widget parent, owned through its window only, as the options dialog is
    QWidget box;
    onTop.show();
    // winId() creates the native window, so windowHandle() is not null when the transient parent
    // is set.
    dialog.winId();
    dialog.windowHandle()->setTransientParent(onTop.windowHandle());
    box.winId();
    box.windowHandle()->setTransientParent(dialog.windowHandle());
    // The box is shown before its owner dialog, so the order of showing alone would leave the
    // dialog above the box.
    box.show();
    dialog.show();
    QApplication::processEvents();

    ZK_RestoreTopMosts(true);
    QApplication::processEvents();
    EXPECT_GT(StackingIndex(dialog.winId()), StackingIndex(onTop.winId()));
    // The whole chain ends up stacked in order: onTop, then dialog, then box.
    EXPECT_GT(StackingIndex(box.winId()), StackingIndex(dialog.winId()));
}

TEST(ZkRestoreTopMostsX11, KeepsAModalWindowAboveEverything)
{
    QWidget modal(nullptr, Qt::WindowStaysOnTopHint); // as the quick away dialog is
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    // Several other stay-on-top windows, so that no order of raising them passes by chance.
    std::vector<std::unique_ptr<QWidget>> others;
    for (int i = 0; i < 10; ++i) {
        others.push_back(std::make_unique<QWidget>(nullptr, Qt::WindowStaysOnTopHint));
        others.back()->show();
    }
    QApplication::processEvents();

    ZK_RestoreTopMosts(true);
    QApplication::processEvents();
    // The modal window must end above each of the ten other stay-on-top windows.
    for (const auto& other : others)
        EXPECT_GT(StackingIndex(modal.winId()), StackingIndex(other->winId()));
}

} // namespace
