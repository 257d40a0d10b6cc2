// Until the options dialog is merged these give the design-time defaults.
#include "shell/options_access.h"

// Each option getter here returns a constant, whatever the dialog's controls hold.
bool OptionHideMouse() { return true; }
bool OptionWakeOnLoseForeground() { return true; }
bool OptionWakeOnMouse() { return true; }
bool OptionWakeOnKey() { return true; }
// Thirty seconds, fixed for the whole run.
int OptionAutoAdvanceSeconds() { return 30; }
bool OptionKioskLocks() { return false; }
bool OptionKioskBlockTaskbar() { return true; }
bool OptionKioskBlockStartMenuKeys() { return true; }
bool OptionKioskBlockCAD() { return false; }
// Has no effect on any state.
void ToggleFilenameImageDebug() {}
bool OptionMonitorSplitting() { return true; }
int OptionSplitColumns() { return 3; }
int OptionSplitRows() { return 3; }
void SetAwayOverride(bool) {}
void SetExtraAboutText(const QString&) {}
// Callers are given null for both windows, as though neither dialog exists.
QWidget* OptionsWindow() { return nullptr; }
QWidget* QuickAwayWindow() { return nullptr; }
void PrepareOptionsBooks() {}
bool OptionsImageFoldersChanged() { return false; }
// Clears the caller's text and returns 2 without showing any dialog.
int AskQuickAwayText(QString& text)
{
    text.clear();
    return 2;
}
