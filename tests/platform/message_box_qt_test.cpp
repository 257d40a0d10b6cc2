/*
 * Drives the Qt message boxes through a real modal QMessageBox. A zero-delay timer fires once Show
 * has entered the box's own event loop, reads the active modal widget, and then presses a button
 * or closes it. The test then checks the answer that Show returned. What the timer read is held in
 * a shared pointer, so the timer lambda and the test body both reach it after Show returns.
 */
#include "platform/message_box_qt.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace {

using vl::MessageAnswer;
using vl::MessageButtons;
using vl::MessageKind;

// Holds what the timer read off the box, so it can be checked once Show has returned.
struct BoxSeen
{
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

TEST(QtMessageBoxes, ShowsPlainTextAndReturnsTheButtonPressed)
{
    vl::QtMessageBoxes boxes;
    auto seen = std::make_shared<BoxSeen>();
    QTimer::singleShot(0, [seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        *seen = {box->windowTitle(), box->text(), box->textFormat(), box->icon()};
        box->button(QMessageBox::Yes)->click();
    });
    // The markup in the text must come back exactly as written, because the box is expected to
    // show plain text.
    EXPECT_EQ(boxes.Show({"Vistaloom", "<b>Keep</b> josé?", MessageKind::Question, MessageButtons::YesNo}),
              MessageAnswer::Yes);
    EXPECT_EQ(seen->title, "Vistaloom");
    EXPECT_EQ(seen->text, QString::fromUtf8("<b>Keep</b> josé?"));
    EXPECT_EQ(seen->format, Qt::PlainText);
    EXPECT_EQ(seen->icon, QMessageBox::Question);
}

TEST(QtMessageBoxes, TextThatIsNotUtf8IsShownAsWindows1252)
{
    vl::QtMessageBoxes boxes;
    auto seen = std::make_shared<QString>();
    QTimer::singleShot(0, [seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        *seen = box->text();
        box->accept();
    });
    // This byte is not valid UTF-8, so the expected text is its Windows-1252 reading.
    boxes.Show({"", "looked in /home/jos\xe9/", MessageKind::Error, MessageButtons::Ok});
    EXPECT_EQ(*seen, QString::fromUtf8("looked in /home/josé/"));
}

TEST(QtMessageBoxes, ClosingTheBoxDeclines)
{
    vl::QtMessageBoxes boxes;
    struct Case
    {
        MessageButtons buttons;
        MessageAnswer closed;
    };
    // Rejecting the box, as its close button does, gives the declining answer of each button set;
    // with Ok alone that answer is Ok.
    for (const Case& c :
         {Case{MessageButtons::OkCancel, MessageAnswer::Cancel}, Case{MessageButtons::YesNo, MessageAnswer::No},
          Case{MessageButtons::Ok, MessageAnswer::Ok}}) {
        QTimer::singleShot(0, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->reject();
        });
        EXPECT_EQ(boxes.Show({"", "x", MessageKind::Error, c.buttons}), c.closed);
    }
}

} // namespace
