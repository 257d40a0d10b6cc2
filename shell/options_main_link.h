// The options side's calls into the main window, in one place. Each does nothing while there is
// no main window (the dialog's own tests run without one).
#pragma once

#include <QString>

class QWidget;
class TrsStorage;

QWidget* MainWindowWidget();
// The main window's settings storage, or null.
TrsStorage* MainSettingsStorage();
void MainOptionsClosed(int accepted);
void MainAcceptOptions(bool save);
void MainApplyOptions();
// False when the settings could not be saved (the error has been shown).
bool MainSaveSettings();
void MainLoadSettings(bool atStartUp);
void MainShowHelp();
void MainCheckForUpdates(const QString& options);
void MainMarkSettingsDirty();
