/*
 * Reads the few start-up settings straight from the settings file, giving the values the options
 * dialog would hold after loading it. Each value is looked up under the dialog's section by its
 * control's first key and decoded by kind. A missing or undecodable value yields the table's
 * design default. ImageListFoldersFor turns image folder options into "|"-joined folder and ignore
 * lists, whether those options came from the file or from the live dialog through
 * ImageFolderOptionsOf.
 */
#include "shell/startup_settings.h"

#include "platform/controls/app_controls.h"
#include "shell/optionsform.h"
#include "shell/settings_ini.h"
#include "shell/settings_table.h"
#include "utility/zk_text_qt.h"

namespace {

// The item of ComboBoxImageCellImageDir that leaves out the default folder.
constexpr int kOnlyListedImageFolders = 4;

// Must be the section the options dialog's saver writes; if it were not, every lookup would miss
// and only design defaults would come back.
const char* const kOptionsSection = "Options.rsPropSaver";

// One control's stored value, read as the options dialog's saver reads it: the raw value of its
// key, or null when the key is missing.
const std::string* Stored(const SettingsIni& ini, const SettingSpec& spec)
{
    // Uses the first key, which is the only key for every kind except Font; no font row is read
    // here.
    return ini.Find(kOptionsSection, spec.Keys().front());
}

bool Checked(const SettingsIni& ini, const char* control)
{
    // The result is dereferenced, so the control passed in must be a row of the settings table.
    const SettingSpec& spec = *FindSetting(control);
    const std::string* raw = Stored(ini, spec);
    // A raw value that DecodeBool rejects falls back to the design default, the same as a missing
    // key.
    const auto value = raw ? DecodeBool(*raw) : std::nullopt;
    return value ? *value : spec.defaultValue != 0;
}

int Index(const SettingsIni& ini, const char* control)
{
    const SettingSpec& spec = *FindSetting(control);
    const std::string* raw = Stored(ini, spec);
    const auto value = raw ? DecodeInt(*raw) : std::nullopt;
    return value ? static_cast<int>(*value) : spec.defaultValue;
}

QString Text(const SettingsIni& ini, const char* control)
{
    const SettingSpec& spec = *FindSetting(control);
    const std::string* raw = Stored(ini, spec);
    const auto value = raw ? DecodeText(*raw) : std::nullopt;
    return QString::fromStdString(value ? *value : spec.DefaultText());
}

// A memo's lines as the memo holds them after taking the stored text.
QStringList Lines(const SettingsIni& ini, const char* control)
{
    const SettingSpec& spec = *FindSetting(control);
    const std::string* raw = Stored(ini, spec);
    const auto value = raw ? DecodeText(*raw) : std::nullopt;
    // A stored text is split the way the memo splits it; the defaults are already separate lines
    // and are taken as they are.
    if (value)
        return MemoEdit::SplitLines(QString::fromStdString(*value));
    QStringList lines;
    for (const std::string& line : spec.defaultLines)
        lines << QString::fromStdString(line);
    return lines;
}

} // namespace

ImageListFolders ImageListFoldersFor(const ImageFolderOptions& options, const QString& defaultImagesFolder)
{
    ImageListFolders result;
    // With choice 0 and the check box off, folders is only defaultImagesFolder and the memo lines
    // are ignored. With choice 4 the default folder is left out and the memo lines are joined even
    // when the check box is off.
    const bool onlyListed = options.folderChoice == kOnlyListedImageFolders;
    if (!onlyListed)
        result.folders = defaultImagesFolder;
    if (options.additionalFolders || onlyListed)
        ZK_JoinMemoLines(result.folders, options.additionalLines, "|");
    // The ignore list stays empty while its check box is off, whatever the memo holds.
    if (options.ignoreFolders)
        ZK_JoinMemoLines(result.ignore, options.ignoreLines, "|");
    return result;
}

ImageFolderOptions ImageFolderOptionsOf(const TOptionsForm& dialog)
{
    ImageFolderOptions options;
    // Reads the widgets' current state, so the result follows what the dialog holds now, not what
    // the file holds.
    options.folderChoice = dialog.ComboBoxImageCellImageDir->currentIndex();
    options.additionalFolders = dialog.CheckGroupBoxAdditionalDefaultDirectories->isChecked();
    options.additionalLines = dialog.MemoAdditionalDefaultDirectories->lines();
    options.ignoreFolders = dialog.CheckGroupBoxIgnoreImagePatterns->isChecked();
    options.ignoreLines = dialog.MemoIgnoreImagePatterns->lines();
    return options;
}

StartUpSettings ReadStartUpSettings(const std::string& settingsFile)
{
    SettingsIni ini;
    // The result and the error text are ignored, because an empty tree makes every lookup below
    // return its design default.
    LoadSettingsFile(settingsFile, ini); // a file that cannot be read leaves the design values
    StartUpSettings settings;
    settings.bookFolders = Text(ini, "EditBookDir");
    settings.disabledBooks = Lines(ini, "MemoDisabledBooks");
    settings.images.folderChoice = Index(ini, "ComboBoxImageCellImageDir");
    settings.images.additionalFolders = Checked(ini, "CheckGroupBoxAdditionalDefaultDirectories");
    settings.images.additionalLines = Lines(ini, "MemoAdditionalDefaultDirectories");
    settings.images.ignoreFolders = Checked(ini, "CheckGroupBoxIgnoreImagePatterns");
    settings.images.ignoreLines = Lines(ini, "MemoIgnoreImagePatterns");
    return settings;
}
