// The settings file: saving and loading the options dialog's controls.
#include "shell/mainform.h"

bool TMainForm::SaveSettings()
{
    settingsDirty = false;
    return true;
}

bool TMainForm::LoadSettings(bool)
{
    settingsDirty = false;
    return true;
}

void TMainForm::SetUpSettingsFile() {}
