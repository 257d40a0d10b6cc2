// The settings file: saving and loading the options dialog's controls and the window placements.
#include "shell/mainform.h"

#include <exception>

#include "platform/message_box.h"
#include "platform/qt_strings.h"
#include "shell/optionsform.h"
#include "shell/settings_ini.h"
#include "shell/settings_transfer.h"

void TMainForm::SetUpSettingsFile()
{
    if (!rsStorage)
        rsStorage = std::make_shared<TrsStorage>();
    rsStorage->fileName = vl::ToStdString(configFolder + settingsFileName);
}

bool TMainForm::SaveSettings()
{
    std::string error = "no settings storage";
    if (rsStorage) {
        try {
            // The main window's place is kept only for a visible window run.
            error = SaveSettingsTree(*rsStorage, this, windowedMode && isVisible(), OptionsForm);
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    if (!error.empty()) {
        DebugLog(QStringLiteral("SaveSettings: ") + vl::ToQString(error));
        vl::ShowMessage("ERROR: settings could not be saved.", vl::MessageKind::Error);
        return false; // the dirty flag keeps its value
    }
    settingsDirty = false;
    return true;
}

bool TMainForm::LoadSettings(bool atStartUp)
{
    if (!rsStorage)
        return true;
    try {
        LoadSettingsTree(*rsStorage, this, atStartUp && windowedMode, OptionsForm,
                         atStartUp && OptionsForm && !OptionsForm->isVisible());
        settingsDirty = false;
        // The first start writes the whole file at once.
        if (OptionsForm && OptionsForm->CheckBoxFirstUse->isChecked()) {
            OptionsForm->CheckBoxFirstUse->setChecked(false);
            SaveSettings();
        }
    } catch (const std::exception&) {
        // The controls keep what had been loaded so far.
    }
    return true;
}
