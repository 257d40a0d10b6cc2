/*
 * Binds named controls of a form to keys in one SettingsIni section and copies values both ways
 * with the settings codec. The constructor looks up each SettingSpec's control once and keeps
 * pointers into the caller's spec list, so that list must outlive the saver. SaveValues writes one
 * key per control, and a font gets one key per sub-property. LoadValues decodes each present key
 * on its own and counts the ones it cannot read. The window placement travels as a ten-number
 * record, written by PlacementText and read back by ApplyPlacement, which fits it onto the screens
 * present now.
 */
#include "shell/prop_saver.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <sstream>

#include "platform/controls/app_controls.h"
#include "shell/settings_table.h"

namespace {

const char* const kPlacementKey = "FormPlacement";

// Default, and any value outside the three listed cases, both come out as "fpDefault".
const char* PitchName(FontSpec::Pitch pitch)
{
    switch (pitch) {
    case FontSpec::Pitch::Variable:
        return "fpVariable";
    case FontSpec::Pitch::Fixed:
        return "fpFixed";
    case FontSpec::Pitch::Default:
        break;
    }
    return "fpDefault";
}

// One table serves both directions. FontValues writes the names of the set bits in this order, and
// ApplyFontValue maps each stored name back to its bit.
const struct
{
    FontSpec::Style bit;
    const char* name;
} kStyleNames[] = {{FontSpec::Bold, "fsBold"},
                   {FontSpec::Italic, "fsItalic"},
                   {FontSpec::Underline, "fsUnderline"},
                   {FontSpec::StrikeOut, "fsStrikeOut"}};

std::vector<std::string> FontValues(const FontSpec& font)
{
    std::vector<std::string> names;
    for (const auto& style : kStyleNames)
        if (font.style & style.bit)
            names.push_back(style.name);
    // SaveValues pairs values[i] with keys[i], and LoadValues reads kFontProperties by the same
    // index, so this order must follow the font key order.
    return {EncodeInt(font.charset),     EncodeInt(font.color),
            EncodeInt(font.height),      EncodeText(font.name),
            EncodeInt(font.orientation), EncodeName(PitchName(font.pitch)),
            EncodeInt(font.size()),      EncodeSet(names)};
}

// Applies one font sub-property; false when the value cannot be read.
bool ApplyFontValue(FontSpec& font, const std::string& property, const std::string& raw)
{
    // Name, Pitch and Style are handled first; every other property must hold an integer.
    if (property == "Name") {
        auto name = DecodeText(raw);
        if (!name)
            return false;
        font.name = *name;
        return true;
    }
    if (property == "Pitch") {
        auto name = DecodeName(raw);
        if (!name)
            return false;
        if (*name == "fpDefault")
            font.pitch = FontSpec::Pitch::Default;
        else if (*name == "fpVariable")
            font.pitch = FontSpec::Pitch::Variable;
        else if (*name == "fpFixed")
            font.pitch = FontSpec::Pitch::Fixed;
        else
            return false;
        return true;
    }
    if (property == "Style") {
        auto names = DecodeSet(raw);
        if (!names)
            return false;
        // Style is rebuilt from nothing: "[fsBold,fsItalic]" gives Bold|Italic and "[]" clears
        // every style. A single unknown name rejects the whole value and leaves the font's style
        // unchanged.
        unsigned style = 0;
        for (const std::string& name : *names) {
            bool known = false;
            for (const auto& entry : kStyleNames)
                if (name == entry.name) {
                    style |= entry.bit;
                    known = true;
                }
            if (!known)
                return false;
        }
        font.style = style;
        return true;
    }
    auto number = DecodeInt(raw);
    // The range admits signed values and unsigned 32-bit colours alike, so 4294967295 passes.
    if (!number || *number < INT32_MIN || *number > UINT32_MAX)
        return false;
    const int value = static_cast<int>(static_cast<std::int64_t>(*number));
    if (property == "Charset")
        font.charset = value;
    else if (property == "Color")
        font.color = static_cast<std::int32_t>(static_cast<std::uint32_t>(*number));
    else if (property == "Height")
        font.height = value;
    else if (property == "Orientation")
        font.orientation = value;
    else if (property == "Size")
        font.setSize(value); // a later Size wins over Height
    else
        return false;
    return true;
}

// Returns the control's value in stored form. It returns an empty string when the control's type
// does not fit the setting's kind, and SaveValues then writes that empty string as the key's
// value.
std::string ReadValue(const SettingSpec& spec, QObject* control)
{
    switch (spec.kind) {
    case SettingKind::Check:
        if (auto* box = dynamic_cast<QCheckBox*>(control))
            return EncodeBool(box->isChecked());
        if (auto* group = dynamic_cast<QGroupBox*>(control))
            return EncodeBool(group->isChecked());
        break;
    case SettingKind::Number:
        if (auto* edit = dynamic_cast<NumberEdit*>(control))
            return EncodeInt(edit->value());
        break;
    case SettingKind::Index:
        if (auto* combo = dynamic_cast<LabeledComboBox*>(control))
            return EncodeInt(combo->currentIndex());
        if (auto* radio = dynamic_cast<RadioGroup*>(control))
            return EncodeInt(radio->currentIndex());
        break;
    case SettingKind::Text:
        if (auto* edit = dynamic_cast<LabeledEdit*>(control))
            return EncodeText(edit->text().toStdString());
        break;
    case SettingKind::Lines:
        if (auto* memo = dynamic_cast<MemoEdit*>(control))
            return EncodeText(memo->linesText().toStdString());
        break;
    case SettingKind::Font:
        break;
    }
    return {};
}

// Writes one stored value into its control; false when the value cannot be read.
bool WriteValue(const SettingSpec& spec, QObject* control, const std::string& raw)
{
    // A value that decodes for a control of a non-matching type still returns true: nothing is
    // set, and the key is not counted as unreadable.
    switch (spec.kind) {
    case SettingKind::Check: {
        auto value = DecodeBool(raw);
        if (!value)
            return false;
        if (auto* box = dynamic_cast<QCheckBox*>(control))
            box->setChecked(*value);
        else if (auto* group = dynamic_cast<QGroupBox*>(control))
            group->setChecked(*value);
        return true;
    }
    case SettingKind::Number: {
        auto value = DecodeInt(raw);
        if (!value)
            return false;
        if (auto* edit = dynamic_cast<NumberEdit*>(control))
            edit->setValue(static_cast<int>(std::clamp<long long>(*value, INT32_MIN, INT32_MAX)));
        return true;
    }
    case SettingKind::Index: {
        auto value = DecodeInt(raw);
        if (!value)
            return false;
        // Any negative index is clamped to -1, which clears the selection; for example, -7 becomes
        // -1.
        const int index = static_cast<int>(std::clamp<long long>(*value, -1, INT32_MAX));
        if (auto* combo = dynamic_cast<LabeledComboBox*>(control))
            combo->setCurrentIndex(index);
        else if (auto* radio = dynamic_cast<RadioGroup*>(control))
            radio->setCurrentIndex(index);
        return true;
    }
    case SettingKind::Text:
    case SettingKind::Lines: {
        auto value = DecodeText(raw);
        if (!value)
            return false;
        const QString text = QString::fromStdString(*value); // the codec hands out UTF-8
        if (auto* edit = dynamic_cast<LabeledEdit*>(control))
            edit->setText(text);
        else if (auto* memo = dynamic_cast<MemoEdit*>(control))
            memo->setLinesText(text);
        return true;
    }
    case SettingKind::Font:
        break;
    }
    return false;
}

// A stored place that does not fit a screen (a monitor that is gone, a hand-edited size) is moved
// and shrunk onto the screen that holds the most of it, else onto the primary screen.
QRect FitOntoScreens(const QRect& wanted)
{
    // The search starts from the primary screen, so a rectangle that overlaps no screen (bestArea
    // stays 0) lands there.
    const QScreen* best = QGuiApplication::primaryScreen();
    long long bestArea = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(wanted);
        // The area is computed in long long because multiplying two large int sides can overflow
        // int.
        const long long area = common.isEmpty() ? 0 : static_cast<long long>(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    if (!best)
        return wanted;
    const QRect area = best->availableGeometry();
    // The size is capped first, which keeps each clamp's upper bound at or above its lower bound.
    // A window 3000 wide on a 1920-wide area becomes 1920 wide, placed at the area's left edge.
    QRect fitted(wanted.topLeft(), wanted.size().boundedTo(area.size()));
    fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.left() + area.width() - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), area.top(), area.top() + area.height() - fitted.height()));
    return fitted;
}

} // namespace

// Only controls found by object name are bound. A spec whose control is missing is skipped on
// every save and load, so the form's children must be named before the saver is made.
PropSaver::PropSaver(QWidget* owner, std::string rootSection, const std::vector<SettingSpec>& settings)
    : form(owner), section(std::move(rootSection))
{
    for (const SettingSpec& spec : settings) {
        QObject* control = form->findChild<QObject*>(QString::fromStdString(spec.control));
        if (control)
            bound.push_back(Bound{&spec, control});
    }
}

void PropSaver::SaveValues(SettingsIni& ini) const
{
    for (const Bound& item : bound) {
        const SettingSpec& spec = *item.spec;
        const std::vector<std::string> keys = spec.Keys();
        if (spec.kind == SettingKind::Font) {
            auto* label = dynamic_cast<FontSampleLabel*>(item.control);
            if (!label)
                continue;
            const std::vector<std::string> values = FontValues(label->fontSpec());
            for (size_t i = 0; i < keys.size(); ++i)
                ini.Set(section, keys[i], values[i]);
            continue;
        }
        // A non-font setting uses only the first of its keys.
        ini.Set(section, keys.front(), ReadValue(spec, item.control));
    }
    // Set appends keys that are new, so in a section that is new to the file the placement comes
    // after the values.
    if (storeFormPlacement)
        ini.Set(section, kPlacementKey, PlacementText(form));
}

int PropSaver::LoadValues(const SettingsIni& ini)
{
    int unreadable = 0;
    if (storeFormPlacement) {
        if (const std::string* raw = ini.Find(section, kPlacementKey))
            if (!ApplyPlacement(form, *raw))
                ++unreadable;
    }
    for (const Bound& item : bound) {
        const SettingSpec& spec = *item.spec;
        const std::vector<std::string> keys = spec.Keys();
        if (spec.kind == SettingKind::Font) {
            auto* label = dynamic_cast<FontSampleLabel*>(item.control);
            if (!label)
                continue;
            // The label's current font is the starting point, so missing keys keep their present
            // sub-values. The label is updated if at least one key applied, which means readable
            // parts apply even when others fail.
            FontSpec font = label->fontSpec();
            bool any = false;
            for (size_t i = 0; i < keys.size(); ++i) {
                const std::string* raw = ini.Find(section, keys[i]);
                if (!raw)
                    continue;
                if (ApplyFontValue(font, kFontProperties[i], *raw))
                    any = true;
                else
                    ++unreadable;
            }
            if (any)
                label->setFontSpec(font);
            continue;
        }
        const std::string* raw = ini.Find(section, keys.front());
        // A key that is absent leaves the control as it is; only a key that is present but fails
        // to decode is counted.
        if (raw && !WriteValue(spec, item.control, *raw))
            ++unreadable;
    }
    return unreadable;
}

std::string PropSaver::PlacementText(const QWidget* window)
{
    // The command is 2 for minimised and 3 for maximised; ApplyPlacement acts only on 3.
    int showCommand = 1; // shown normally
    if (window->isMinimized())
        showCommand = 2;
    else if (window->isMaximized())
        showCommand = 3;
    QRect normal = window->geometry();
    // In these states geometry() describes the current state, so the restorable rectangle is taken
    // from normalGeometry whenever Qt knows it.
    if ((window->isMaximized() || window->isMinimized() || window->isFullScreen()) &&
        window->normalGeometry().isValid())
        normal = window->normalGeometry();
    QPoint maximised(-1, -1);
    if (window->isMaximized())
        maximised = window->frameGeometry().topLeft();
    std::ostringstream text;
    // Right and bottom are written one past the last pixel: an 800 by 600 window at (10,20) gives
    // 10,20,810,620.
    text << 0 << ',' << showCommand << ',' << -1 << ',' << -1 << ',' << maximised.x() << ',' << maximised.y() << ','
         << normal.left() << ',' << normal.top() << ',' << normal.left() + normal.width() << ','
         << normal.top() + normal.height();
    return text.str();
}

bool PropSaver::ApplyPlacement(QWidget* window, const std::string& text)
{
    // A plain record passes through DecodeText unchanged; one pair of outer quotes is removed, and
    // a text: form is decoded.
    auto raw = DecodeText(text);
    if (!raw)
        return false;
    std::vector<long long> numbers;
    std::stringstream parts(*raw);
    std::string part;
    while (std::getline(parts, part, ',')) {
        auto number = DecodeInt(part);
        if (!number || *number < INT32_MIN || *number > INT32_MAX)
            return false;
        numbers.push_back(*number);
    }
    if (numbers.size() != 10)
        return false;
    // QRect's two-point constructor takes inclusive corners, so one is taken off the stored right
    // and bottom: 10,20,810,620 gives 800 by 600 at (10,20).
    const QRect normal(QPoint(static_cast<int>(numbers[6]), static_cast<int>(numbers[7])),
                       QPoint(static_cast<int>(numbers[8]) - 1, static_cast<int>(numbers[9]) - 1));
    // A zero or negative size rejects the record and leaves the window untouched.
    if (normal.width() <= 0 || normal.height() <= 0)
        return false;
    window->setGeometry(FitOntoScreens(normal));
    // Only the maximised command is restored. A minimised record comes back as a normal window,
    // and the stored maximised position is not used.
    if (numbers[1] == 3)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    return true;
}
