#include "shell/options_main_link.h"

// The main window arrives with the start-up code; until then there is none to call.
QWidget* MainWindowWidget() { return nullptr; }
TrsStorage* MainSettingsStorage() { return nullptr; }
void MainOptionsClosed(int) {}
void MainAcceptOptions(bool) {}
void MainApplyOptions() {}
bool MainSaveSettings() { return true; }
void MainLoadSettings(bool) {}
void MainShowHelp() {}
void MainCheckForUpdates(const QString&) {}
void MainMarkSettingsDirty() {}
