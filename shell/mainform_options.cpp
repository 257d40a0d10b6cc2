// Showing the options dialog and taking its result.
#include "shell/mainform.h"

#include "shell/optionsform.h"
#include "utility/zk_window.h"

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
    if (modal)
        OptionsForm->RunModal();  // the close handler does the work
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
