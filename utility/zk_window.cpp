#include "utility/zk_window.h"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

#include "platform/rect_qt.h"

namespace {

// Owns the foreign window that stands for the host; a child object of the embedded widget. The host
// is the object parent of the widget's window, so the widget must not own the host directly: a
// widget deletes its child objects before its window, and the host would take that window with
// it. The keeper first moves the widget's window off the host, then deletes the host.
class HostKeeper final : public QObject
{
public:
    explicit HostKeeper(QWidget* widget) : QObject(widget), widget_(widget) {}
    ~HostKeeper() override { Release(); }

    QWindow* HostFor(vl::NativeWindowId id)
    {
        if (host_ != nullptr && host_->winId() == static_cast<WId>(id))
            return host_;
        QWindow* replaced = host_;
        host_ = QWindow::fromWinId(static_cast<WId>(id));
        retired_ = replaced;
        return host_;
    }
    // Deletes a host that the widget's window no longer hangs under.
    void DropRetired()
    {
        delete retired_;
        retired_ = nullptr;
    }

private:
    void Release()
    {
        QWindow* window = widget_->windowHandle();
        if (window != nullptr && (window->parent() == host_ || window->parent() == retired_))
            window->setParent(nullptr);
        DropRetired();
        delete host_;
        host_ = nullptr;
    }

    QWidget* widget_;
    QWindow* host_ = nullptr;
    QWindow* retired_ = nullptr;
};

HostKeeper& KeeperOf(QWidget* widget)
{
    for (QObject* object : widget->children()) {
        if (auto* keeper = dynamic_cast<HostKeeper*>(object))
            return *keeper;
    }
    return *new HostKeeper(widget);
}

} // namespace

vl::Rect ZK_GetDesktopRect()
{
    vl::Rect desktop;
    for (const QScreen* screen : QGuiApplication::screens())
        desktop = desktop.United(vl::ToRect(screen->geometry()));
    return desktop;
}

bool ZK_EmbedWindowInParent(QWidget* child, vl::NativeWindowId parent)
{
    if (child == nullptr || !vl::CurrentHostWindows().ClientSize(parent))
        return false;
    HostKeeper& keeper = KeeperOf(child);
    QWindow* host = keeper.HostFor(parent);
    if (host == nullptr)
        return false;
    child->hide();
    // After a change of window flags the widget keeps its old window object, still parented to the
    // host; creating the native window under that parent would drop the widget's Qt::Window flag.
    if (QWindow* stale = child->windowHandle(); stale && !child->testAttribute(Qt::WA_WState_Created))
        stale->setParent(nullptr);
    child->winId(); // the native window that becomes the host's child
    child->windowHandle()->setParent(host);
    keeper.DropRetired();
    ZK_FitWindowToParentClient(child, parent);
    child->show();
    return true;
}

void ZK_FitWindowToParentClient(QWidget* child, vl::NativeWindowId parent)
{
    if (child == nullptr)
        return;
    const std::optional<vl::WindowSize> size = vl::CurrentHostWindows().ClientSize(parent);
    if (!size)
        return;
    child->setGeometry(0, 0, size->width, size->height);
    child->update();
}

namespace {

// How many owners stand above the window: 0 for a window of its own, 1 for a dialog of it, ...
int OwnerDepth(const QWidget* window)
{
    int depth = 0;
    for (const QWindow* w = window->windowHandle(); w != nullptr && w->transientParent() != nullptr;
         w = w->transientParent())
        ++depth;
    return depth;
}

} // namespace

void ZK_RestoreTopMosts(bool doIt)
{
    if (!doIt)
        return;
    std::vector<QWidget*> owned;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        if (OwnerDepth(window) > 0)
            owned.push_back(window);
        else if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            window->raise();
    }
    // An owned window (a dialog, a message box) stays above its owner, as on Windows; without a
    // window manager to keep it there, the raised owner would cover it. Owners go before their own.
    std::stable_sort(owned.begin(), owned.end(),
                     [](const QWidget* a, const QWidget* b) { return OwnerDepth(a) < OwnerDepth(b); });
    for (QWidget* window : owned)
        window->raise();
    // The window the user must answer first (the quick away dialog, a message box) goes on top.
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible())
        modal->raise();
}

void ZK_BringWindowToFront(QWidget* control, bool force)
{
    if (control == nullptr)
        return;
    QWidget* window = control->window();
    if (!force && QApplication::activeWindow() == window)
        return;
    window->winId(); // created on demand, as the class library does for its handles
    window->raise();
    window->activateWindow();
}

void ZK_SetRichEditText(QTextEdit* edit, const QString& text, const QFont& font, const QColor& colour)
{
    if (edit == nullptr)
        return;
    const QFont ownFont = edit->font();

    edit->selectAll();
    edit->clear();
    QTextCursor cursor(edit->document());
    cursor.setPosition(0);

    QFont styled = font;
    if (ownFont.pointSizeF() > 0)
        styled.setPointSizeF(ownFont.pointSizeF());
    else
        styled.setPixelSize(ownFont.pixelSize());
    edit->setFont(styled);
    edit->setTextColor(colour);

    QTextCharFormat format;
    format.setFont(styled, QTextCharFormat::FontPropertiesAll);
    format.setForeground(colour);
    cursor.insertText(text, format);
    cursor.clearSelection();
    edit->setTextCursor(cursor);
    edit->setCurrentCharFormat(format);
}
