// Showing the options dialog and taking its result.
#include "shell/mainform.h"

#include "shell/optionsform.h"
#include "utility/zk_window.h"

#include <QWindow>

void TMainForm::ShowOptions(bool modal)
{
    if (!OptionsForm)
        return;
    if (embeddingHost != 0) {
        OptionsForm->SetBorderStyle(TOptionsForm::BorderStyle::None);
        OptionsForm->SetFramed(false);
    } else if (!configureMode) {
        OptionsForm->SetFramed(true);
        if (const QScreen* screen = OptionsForm->screen()) {
            QRect frame = OptionsForm->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            OptionsForm->move(frame.topLeft());
        }
    }
    ShowCursorForDialog();
    optionsShown = true;
    const vl::Rect desktop = ZK_GetDesktopRect();
    OptionsForm->ShowDesktopExtent(desktop.Width(), desktop.Height());
    // The dialog is owned by the main window, so that it stays above a stay-on-top show. An
    // embedded preview is no top-level window and cannot own one; a hidden one owns nothing.
    OptionsForm->winId();
    QWindow* owner = nullptr;
    if (embeddingHost == 0 && isVisible()) {
        winId();
        owner = windowHandle();
    }
    OptionsForm->windowHandle()->setTransientParent(owner);
    if (modal)
        OptionsForm->RunModal(); // the close handler does the work
    else
        OptionsForm->ShowModeless();
}

void TMainForm::OptionsClosed(int accepted)
{
    optionsShown = false;
    if (accepted != 0)
        AcceptOptions(true);
    else
        CancelOptions();
    if (configureMode || closing) {
        ExitProgram();
        return;
    }
    CheckHostWindow(false);
    if (!closing)
        ResumeDisplay();
}

void TMainForm::AcceptOptions(bool save)
{
    if (save) {
        settingsDirty = true;
        SaveSettings();
    }
    ApplyOptions();
}

void TMainForm::CancelOptions()
{
    LoadSettings(false);
    if (OptionsForm) {
        OptionsForm->LoadDisabledBooks();
        OptionsForm->RescanBookDirectoryItemClick();
        OptionsForm->imageFoldersChanged = true;
    }
    ApplyOptions();
}

void TMainForm::ResumeDisplay()
{
    if (isHidden())
        show();
    SetCursorShown(false);
    if (stayOnTop)
        ZK_RestoreTopMosts(true);
    if (!windowedMode && !previewMode)
        CoverDesktop();
    RestartInputWatch();
}

void TMainForm::ShowCursorForDialog()
{
    SetCursorShown(true);
}
