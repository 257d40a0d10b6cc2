/*
 * Shows a request as a modal QMessageBox over the active window, with an icon for the kind, a
 * title that falls back to the application's display name, plain text and the buttons the request
 * names, then maps the pressed button back onto MessageAnswer.
 */
#include "platform/message_box_qt.h"

#include "platform/qt_strings.h"

#include <QApplication>
#include <QMessageBox>

namespace vl {
namespace {

QMessageBox::Icon IconFor(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Warning:
        return QMessageBox::Warning;
    case MessageKind::Error:
        return QMessageBox::Critical;
    case MessageKind::Question:
        return QMessageBox::Question;
    case MessageKind::Information:
        break;
    }
    return QMessageBox::Information;
}

} // namespace

MessageAnswer QtMessageBoxes::Show(const MessageRequest& request)
{
    QString title = ToQString(request.title);
    if (title.isEmpty())
        title = QGuiApplication::applicationDisplayName();
    QMessageBox box(IconFor(request.kind), title, ToQString(request.text), QMessageBox::NoButton,
                    QApplication::activeWindow());
    // Plain text keeps tags or entities in the message from being interpreted as markup.
    box.setTextFormat(Qt::PlainText);
    switch (request.buttons) {
    case MessageButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MessageButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    case QMessageBox::Cancel:
        return MessageAnswer::Cancel;
    case QMessageBox::Ok:
        return MessageAnswer::Ok;
    // Any other result falls back on the request's buttons, so a Yes/No box closed this way
    // answers No.
    default: // closed without a button
        return DeclinedAnswer(request.buttons);
    }
}

} // namespace vl
