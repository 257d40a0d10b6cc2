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
        // The same values failing for the same file again were reported already.
        std::string attempt = rsStorage ? rsStorage->fileName + '\n' + rsStorage->tree.Serialize() : std::string();
        if (attempt.empty() || attempt != reportedSaveFailure_)
            vl::ShowMessage("ERROR: settings could not be saved.", vl::MessageKind::Error);
        reportedSaveFailure_ = std::move(attempt);
        return false; // the dirty flag keeps its value
    }
    reportedSaveFailure_.clear();
    settingsDirty = false;
    return true;
}

bool TMainForm::LoadSettings(bool atStartUp)
{
    if (!rsStorage)
        return true;
    try {
        const bool read = LoadSettingsTree(*rsStorage, this, atStartUp && windowedMode, OptionsForm,
                                           atStartUp && OptionsForm && !OptionsForm->isVisible());
        settingsDirty = false;
        if (!read && !rsStorage->loadError.empty()) {
            // The file holds the user's settings; writing the defaults over it would lose them.
            // The storage refuses every save to it for the rest of the run.
            if (atStartUp)
                vl::ShowMessage("The settings file " + rsStorage->fileName + " could not be read (" +
                                    rsStorage->loadError +
                                    "). The program runs on the default settings and does not save them there.",
                                vl::MessageKind::Error);
            return true;
        }
        // The program folder's settings did not reach the configuration folder: the defaults
        // written now would take their place for good, so nothing is written and the next start
        // tries the copy again.
        if (atStartUp && settingsSeedFailed_) {
            vl::ShowMessage("ERROR: settings could not be saved.", vl::MessageKind::Error);
            return true;
        }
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
