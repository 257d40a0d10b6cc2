// The one table of every saved control of the options dialog: its name, kind, design default,
// caption and limits. The dialog builds its controls from it and the settings file stores it.
#pragma once

#include <string>
#include <vector>

#include "platform/controls/font_spec.h"

enum class SettingKind {
    Check,  // "Checked": check box or check group box
    Number, // "Value": number edit, 0 to maximum
    Index,  // "ItemIndex": combo box or radio group
    Text,   // "Text": one-line edit
    Lines,  // "Lines": memo
    Font,   // "Font": eight keys of a sample label's font
};

struct SettingSpec
{
    std::string control; // component name, the first part of the key
    SettingKind kind = SettingKind::Check;
    int defaultValue = 0;                  // check (0 or 1), number and index defaults
    std::vector<std::string> defaultLines; // text (one element) and lines defaults
    FontSpec defaultFont;
    int maximum = 0; // number edits; the minimum is always 0
    std::string caption;
    std::vector<std::string> items; // combo box and radio group items
    std::string hint;               // tool tip

    // "Checked", "Value", "ItemIndex", "Text", "Lines" or "Font".
    const char* Property() const;
    // The keys this control stores, in file order: one key, or the eight font keys.
    std::vector<std::string> Keys() const;
    std::string DefaultText() const { return defaultLines.empty() ? std::string() : defaultLines.front(); }
};

// The font sub-properties, in the order their keys are listed.
extern const char* const kFontProperties[8];

// Every saved control, in the order of the dialog's property list.
const std::vector<SettingSpec>& SettingsTable();
// The row of a control, or null.
const SettingSpec* FindSetting(const std::string& control);
