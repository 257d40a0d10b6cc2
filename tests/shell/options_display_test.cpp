// The options dialog in a real window: every page shows its controls. With VL_SCREENSHOT_DIR set,
// a screenshot of the screen is taken for each page (ImageMagick's import).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QWindow>

#include "collections/book_manager.h"
#include "platform/font_substitutes.h"
#include "shell/optionsform.h"
#include "shell/settings_table.h"

namespace {

// Pumps the event loop for at least ms milliseconds, sleeping 10 ms between passes so the loop
// does not spin.
void Wait(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

// Polls for up to 5000 ms until the widget has a native window that is exposed. The handle can
// still be null at first, so it is checked before use; false means it timed out.
bool WaitExposed(QWidget& widget)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        QApplication::processEvents();
        if (widget.windowHandle() && widget.windowHandle()->isExposed())
            return true;
        QThread::msleep(10);
    }
    return false;
}

} // namespace

TEST(OptionsDisplay, EveryPageShowsItsControls)
{
    vl::InstallFontSubstitutes(); // as the program does
    TOptionsForm form;
    // The sample books fill the book page.
    ZkBookManager books;
    books.rootFolder = VL_SOURCE_DIR "/VlmMedia";
    form.books = &books;
    form.EditBookDir->setText(VL_SOURCE_DIR "/VlmMedia/Books");
    form.RescanBookDirectoryItemClick();
    // A selected book gives the book page's info box some content.
    form.CheckListBoxBooks->setCurrentRow(0);
    form.MemoExtraAboutInfo->setLines({"Vista Loom v1.0.0"});
    form.move(20, 20);
    form.show();
    ASSERT_TRUE(WaitExposed(form));
    const QString shots = qEnvironmentVariable("VL_SCREENSHOT_DIR");
    for (int i = 0; i < form.OptionTreeTreeView->topLevelItemCount(); ++i) {
        // Selecting a node switches the page. Processing events afterwards lets the switch and
        // layout finish before the page's controls are measured.
        form.OptionTreeTreeView->setCurrentItem(form.OptionTreeTreeView->topLevelItem(i));
        QApplication::processEvents();
        TabSheet* page = form.OptionTreePageControl->ActivePage();
        ASSERT_NE(page, nullptr);
        int shown = 0;
        for (const SettingSpec& spec : SettingsTable()) {
            auto* control = page->findChild<QWidget*>(QString::fromStdString(spec.control));
            // findChild searches only this page, so controls from other pages give null. The CAD
            // checkbox is skipped because the form is built with it hidden.
            if (!control || spec.control == "acCheckBoxKioskBlockCAD")
                continue;
            EXPECT_TRUE(control->isVisible()) << spec.control;
            EXPECT_GT(control->width(), 0) << spec.control;
            ++shown;
        }
        // Every page but the last three (help, builder, about) holds settings.
        if (i < 12) {
            EXPECT_GT(shown, 0) << page->caption().toStdString();
        }
        // At the dialog's design size every control of a page shows without scrolling.
        const auto* scroll = page->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << page->caption().toStdString();
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << page->caption().toStdString();
        for (const SettingSpec& spec : SettingsTable()) {
            auto* control = page->findChild<QWidget*>(QString::fromStdString(spec.control));
            if (!control || !control->isVisible())
                continue;
            // Maps the control's top-left into viewport coordinates; the control's whole rectangle
            // must fall inside the visible viewport.
            const QRect placed(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
            EXPECT_TRUE(scroll->viewport()->rect().contains(placed)) << spec.control;
        }
        if (!shots.isEmpty()) {
            // The 200 ms wait lets the page finish painting before the shot. "-window root"
            // captures the whole screen, and the page number is zero-padded to two digits, so page
            // 3 becomes page_03.png.
            Wait(200);
            QProcess::execute("import",
                              {"-window", "root", QString("%1/page_%2.png").arg(shots).arg(i + 1, 2, 10, QChar('0'))});
        }
    }
}
