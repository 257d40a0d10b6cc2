// Window helpers under the offscreen platform with two screens, one left of the primary one
// (data/two_screens.json); host windows come from the fake.
#include "utility/zk_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTextBlock>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

#include "platform/rect_qt.h"
#include "tests/support/fake_host_windows.h"

namespace {

TEST(ZkGetDesktopRect, SpansEveryScreenWithExclusiveEdges)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    const vl::Rect desktop = ZK_GetDesktopRect();
    // vl::Rect holds left, top, right and bottom, with the right and bottom edges exclusive. The
    // two screens span from -1280 to 1920, a width of 3200.
    EXPECT_EQ(desktop, (vl::Rect{-1280, 0, 1920, 1080}));
    EXPECT_EQ(desktop.Width(), 3200);
    EXPECT_EQ(desktop.Height(), 1080);
}

TEST(VlRect, ConvertsToAndFromInclusiveQRect)
{
    const QRect qrect(-1280, 0, 1280, 1024);
    // QRect's right edge is inclusive: -1280 + 1280 - 1 = -1. The exclusive right edge in vl::Rect
    // is therefore 0.
    EXPECT_EQ(qrect.right(), -1);
    const vl::Rect rect = vl::ToRect(qrect);
    EXPECT_EQ(rect, (vl::Rect{-1280, 0, 0, 1024}));
    EXPECT_EQ(vl::ToQRect(rect), qrect);
    EXPECT_TRUE(rect.Contains(-1, 1023));
    EXPECT_FALSE(rect.Contains(0, 0));
    EXPECT_FALSE(rect.Intersects(vl::Rect::FromSize(0, 0, 10, 10)));
    EXPECT_TRUE(rect.Intersects(vl::Rect::FromSize(-1, 1023, 10, 10)));
    // A right edge equal to the left edge makes the rect empty, whatever its height.
    EXPECT_TRUE((vl::Rect{5, 5, 5, 9}).IsEmpty());
    // Uniting with a default-constructed rect changes nothing.
    EXPECT_EQ(rect.United(vl::Rect{}), rect);
}

TEST(ZkEmbedWindowInParent, RefusesANullChildOrAMissingHost)
{
    vl::test::FakeHostWindows hosts;
    // No host is registered in the fake, so 0x400001 is refused just like a null child.
    EXPECT_FALSE(ZK_EmbedWindowInParent(nullptr, 0x400001));
    QWidget widget;
    widget.setGeometry(10, 20, 300, 200);
    widget.show();
    EXPECT_FALSE(ZK_EmbedWindowInParent(&widget, 0x400001));
    // A refused embed leaves the widget shown, at its own geometry.
    EXPECT_TRUE(widget.isVisible());
    EXPECT_EQ(widget.geometry(), QRect(10, 20, 300, 200));
}

TEST(ZkFitWindowToParentClient, FillsTheHostsInside)
{
    vl::test::FakeHostWindows hosts;
    // The host is registered with a client size of 152 by 112 and marked as visible.
    hosts.hosts[0x400001] = {{152, 112}, true};
    QWidget widget;
    widget.setGeometry(10, 20, 300, 200);
    ZK_FitWindowToParentClient(&widget, 0x400001);
    // The widget moves to the host's origin and takes its whole client size.
    EXPECT_EQ(widget.geometry(), QRect(0, 0, 152, 112));
    hosts.hosts.clear(); // a vanished host leaves the window alone
    ZK_FitWindowToParentClient(&widget, 0x400001);
    EXPECT_EQ(widget.geometry(), QRect(0, 0, 152, 112));
}

TEST(ZkSetRichEditText, UsesTheFontsFaceStyleAndColourAtTheControlsSize)
{
    QTextEdit edit;
    QFont own("Liberation Sans");
    own.setPointSize(30);
    edit.setFont(own);
    edit.setPlainText("old text");

    QFont given("Liberation Serif");
    given.setPointSize(12);
    given.setBold(true);
    given.setItalic(true);
    // The text contains markup and a line end, which gives two blocks whose fragments are all
    // checked below.
    ZK_SetRichEditText(&edit, "<b>new</b>\nsecond line", given, QColor(255, 0, 0));

    // The markup is kept as literal text, not interpreted.
    EXPECT_EQ(edit.toPlainText(), "<b>new</b>\nsecond line");
    EXPECT_FALSE(edit.textCursor().hasSelection());
    // The point size comes from the control's own font (30), not from the given font (12).
    EXPECT_EQ(edit.font().pointSize(), 30);
    EXPECT_EQ(edit.font().family(), "Liberation Serif");
    // Every fragment of every block must carry the given family, bold, italic and colour at the
    // control's size.
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            SCOPED_TRACE(it.fragment().text().toStdString());
            EXPECT_EQ(format.fontPointSize(), 30);
            EXPECT_EQ(format.fontFamilies().toStringList(), QStringList{"Liberation Serif"});
            EXPECT_EQ(format.fontWeight(), QFont::Bold);
            EXPECT_TRUE(format.fontItalic());
            EXPECT_FALSE(format.fontUnderline());
            EXPECT_EQ(format.foreground().color(), QColor(255, 0, 0));
        }
    }
}

TEST(ZkBringWindowToFront, ActivatesTheControlsWindow)
{
    QWidget first;
    QWidget second;
    QWidget* control = new QWidget(&second);
    first.show();
    second.show();
    ZK_BringWindowToFront(&first, false);
    // Activation only takes effect once events are processed.
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), &first);
    // Passing a child control activates its top-level window, second.
    ZK_BringWindowToFront(control, false);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &second);
    // A null control is accepted.
    ZK_BringWindowToFront(nullptr, true);
}

} // namespace
