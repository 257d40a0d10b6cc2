// The option values that the main window reads, taken from the options dialog's controls at the
// moment they are needed.
#pragma once

#include <QString>

bool OptionHideMouse();
bool OptionWakeOnLoseForeground();
bool OptionWakeOnMouse();
bool OptionWakeOnKey();
int OptionAutoAdvanceSeconds();
bool OptionKioskLocks();
bool OptionKioskBlockTaskbar();
bool OptionKioskBlockStartMenuKeys();
bool OptionKioskBlockCAD();
void ToggleFilenameImageDebug();
bool OptionMonitorSplitting();
int OptionSplitColumns();
int OptionSplitRows();
void SetAwayOverride(bool on);
void SetExtraAboutText(const QString& text);

// The options dialog's window, or null before it exists.
class QWidget;
QWidget* OptionsWindow();
QWidget* QuickAwayWindow();
// The book list and disabled books at start-up, and the image-folder change flag.
void PrepareOptionsBooks();
bool OptionsImageFoldersChanged();
// Runs the quick away dialog: its modal result and the combo box's text.
int AskQuickAwayText(QString& text);
