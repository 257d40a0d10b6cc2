// Moves the listed settings of a form and its window placement between the form's controls and
// one section of the settings tree. Each key is read on its own: a missing key leaves its control
// as it is, and a value that cannot be read skips that key only.
#pragma once

#include <string>
#include <vector>

#include "shell/settings_ini.h"

class QObject;
class QWidget;
struct SettingSpec;

class PropSaver
{
public:
    // `settings` lists the controls (found among the form's children by object name).
    PropSaver(QWidget* form, std::string rootSection, const std::vector<SettingSpec>& settings);

    // Whether "FormPlacement" is saved and loaded with the values; switched before each use.
    bool storeFormPlacement = false;

    void SaveValues(SettingsIni& ini) const;
    // Returns the number of keys that were present but could not be read.
    int LoadValues(const SettingsIni& ini);

    const std::string& RootSection() const { return section; }

    // The placement record as the file writes it: flags, show command, minimised x and y,
    // maximised x and y, then the normal rectangle left, top, right and bottom (both exclusive).
    static std::string PlacementText(const QWidget* window);
    static bool ApplyPlacement(QWidget* window, const std::string& text);

private:
    struct Bound
    {
        const SettingSpec* spec;
        QObject* control;
    };

    QWidget* form;
    std::string section;
    std::vector<Bound> bound;
};
