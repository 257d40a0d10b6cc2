/*
 * Moves settings between the window controls and TrsStorage. Saving fills the in-memory tree from
 * both savers and then writes the whole file once. Loading reads the file first and pushes the
 * tree into the controls only when that read succeeded. The main window's saver is a temporary
 * PropSaver created for each call.
 */
#include "shell/settings_transfer.h"

#include <vector>

#include "shell/optionsform.h"
#include "shell/prop_saver.h"
#include "shell/settings_ini.h"
#include "shell/settings_table.h"

const char* const kMainFormSection = "MainForm.rsPropSaver";

std::string SaveSettingsTree(TrsStorage& storage, QWidget* mainWindow, bool storeMainPlacement, TOptionsForm* options)
{
    if (mainWindow) {
        PropSaver mainSaver(mainWindow, kMainFormSection, {});
        // The flag decides whether the main window's placement goes into the tree on this save.
        mainSaver.storeFormPlacement = storeMainPlacement;
        mainSaver.SaveValues(storage.tree);
    }
    if (options) {
        // The dialog's placement is always stored on save. The flag stays set on the dialog's
        // saver afterwards, until a load sets it from its argument.
        options->rsPropSaver->storeFormPlacement = true;
        options->rsPropSaver->SaveValues(storage.tree);
    }
    // The file is written only after both savers have filled the tree.
    return storage.Save();
}

bool LoadSettingsTree(TrsStorage& storage, QWidget* mainWindow, bool loadMainPlacement, TOptionsForm* options,
                      bool loadOptionsPlacement)
{
    // An unreadable file leaves the controls as they are.
    if (!storage.Load())
        return false;
    // The main window is loaded before the dialog, in the same order as the save.
    if (mainWindow) {
        PropSaver mainSaver(mainWindow, kMainFormSection, {});
        mainSaver.storeFormPlacement = loadMainPlacement;
        mainSaver.LoadValues(storage.tree);
    }
    if (options) {
        options->rsPropSaver->storeFormPlacement = loadOptionsPlacement;
        options->rsPropSaver->LoadValues(storage.tree);
    }
    return true;
}
