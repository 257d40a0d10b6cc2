/*
 * Shows one modal plain-text message box with an OK button, and blocks until it is closed.
 */
#include "shell/options_messages.h"

#include <QMessageBox>

void ShowOptionsMessage(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Vistaloom"), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
