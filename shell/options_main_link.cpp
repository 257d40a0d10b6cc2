/*
 * Forwards the options dialog's requests to the global main window and checks it for null on each
 * call. While it is absent, the calls do nothing or return null or false. The storage pointer
 * stays owned by the main window.
 */
#include "shell/options_main_link.h"

#include "shell/mainform.h"

QWidget* MainWindowWidget()
{
    return MainForm;
}

TrsStorage* MainSettingsStorage()
{
    return MainForm ? MainForm->rsStorage.get() : nullptr;
}

void MainOptionsClosed(int accepted)
{
    if (MainForm)
        MainForm->OptionsClosed(accepted);
}

void MainAcceptOptions(bool save)
{
    if (MainForm)
        MainForm->AcceptOptions(save);
}

void MainApplyOptions()
{
    if (MainForm)
        MainForm->ApplyOptions();
}

bool MainSaveSettings()
{
    // Also false when there is no main window, which a caller cannot tell apart from a failed
    // save.
    return MainForm ? MainForm->SaveSettings() : false;
}

void MainLoadSettings(bool atStartUp)
{
    if (MainForm)
        MainForm->LoadSettings(atStartUp);
}

void MainShowHelp()
{
    if (MainForm)
        MainForm->ShowHelp();
}

void MainCheckForUpdates(const QString& options)
{
    if (MainForm)
        MainForm->CheckForUpdates(options);
}

void MainMarkSettingsDirty()
{
    if (MainForm)
        MainForm->settingsDirty = true;
}
