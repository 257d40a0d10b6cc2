// Window and control helpers shared by the main window, the options dialog, the monitor layout and
// the quote cells. Main thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "platform/host_window.h"
#include "platform/rect.h"

class QTextEdit;
class QWidget;

// The bounding rectangle of all screens (right and bottom exclusive); left and top are negative
// when a screen lies left of or above the primary one.
vl::Rect ZK_GetDesktopRect();
// Makes `child`'s native window an X11 child of the host window and fits it to the host's inside.
// False for a null child or a host that does not exist; `child` is then left as it was.
bool ZK_EmbedWindowInParent(QWidget* child, vl::NativeWindowId parent);
// Moves `child` to (0, 0) of the host with the host's inside size; nothing when the host is gone.
void ZK_FitWindowToParentClient(QWidget* child, vl::NativeWindowId parent);
// Raises the visible stay-on-top windows above whatever a dialog or message box left over them.
void ZK_RestoreTopMosts(bool doIt);
// Activates the control's window and raises it, unless it is already the active window and
// `force` is off.
void ZK_BringWindowToFront(QWidget* control, bool force);
// Replaces the rich edit's text by `text` (plain text) in the face, style and colour of `font`
// and `colour`, at the edit's own font size.
void ZK_SetRichEditText(QTextEdit* edit, const QString& text, const QFont& font, const QColor& colour);
