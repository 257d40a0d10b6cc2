// Moving the settings between the controls and the settings file: the main window's saver (its
// placement only) and the options dialog's saver (every listed control and its placement).
#pragma once

#include <string>

class QWidget;
class TOptionsForm;
class TrsStorage;

// Section of the main window's saver.
extern const char* const kMainFormSection;

// Stores the main window's placement (when asked) and the dialog's values (when there is one) and placement into the
// tree and writes the file. An error text, empty on success.
std::string SaveSettingsTree(TrsStorage& storage, QWidget* mainWindow, bool storeMainPlacement, TOptionsForm* options);

// Reads the file and loads the main window's placement (when asked), then the dialog's placement
// (when asked) and values. Keys missing from the file leave their controls as they are. False when
// the file could not be read.
bool LoadSettingsTree(TrsStorage& storage, QWidget* mainWindow, bool loadMainPlacement, TOptionsForm* options,
                      bool loadOptionsPlacement);
