/*
 * Builds, once per run, the table of every saved options-dialog control and answers lookups into
 * it by control name. BuildTable appends rows in dialog order through small factory helpers, each
 * fixing the kind and filling only the fields that kind uses. AddSizeEdits and AddSpanChecks
 * append the control groups that repeat on the image, quote and date pages, named by a page
 * prefix. SettingsTable keeps the result in a function-local static, and FindSetting indexes that
 * same vector by pointer, so the table must not change after its first use. Property and Keys turn
 * a row into the keys the settings file stores.
 */
#include "shell/settings_table.h"

#include <unordered_map>

// Keys lists the eight font keys in this order, so reordering here changes the order of a font's
// keys. The count must stay eight to match the declared bound.
const char* const kFontProperties[8] = {"Charset", "Color", "Height", "Name", "Orientation", "Pitch", "Size", "Style"};

// Gives the property part of every key from the row's kind. The switch names each enumerator, so
// the empty text after it is returned only for a value outside the enumeration.
const char* SettingSpec::Property() const
{
    switch (kind) {
    case SettingKind::Check:
        return "Checked";
    case SettingKind::Number:
        return "Value";
    case SettingKind::Index:
        return "ItemIndex";
    case SettingKind::Text:
        return "Text";
    case SettingKind::Lines:
        return "Lines";
    case SettingKind::Font:
        return "Font";
    }
    return "";
}

// A key is "control.Property", and for a font eight keys "control.Font.Sub". For example,
// LabelFont1 yields "LabelFont1.Font.Charset" through "LabelFont1.Font.Style", and acEditPassword
// yields only "acEditPassword.Text". Callers that read a single value take the first element.
std::vector<std::string> SettingSpec::Keys() const
{
    const std::string base = control + "." + Property();
    if (kind != SettingKind::Font)
        return {base};
    std::vector<std::string> keys;
    for (const char* property : kFontProperties)
        keys.push_back(base + "." + property);
    return keys;
}

namespace {

// A check row keeps its default in defaultValue as 1 or 0, the form the header gives for checks.
SettingSpec Check(const char* control, bool value, const char* caption)
{
    SettingSpec spec;
    spec.control = control;
    spec.kind = SettingKind::Check;
    spec.defaultValue = value ? 1 : 0;
    spec.caption = caption;
    return spec;
}

// The range is 0 to maximum; the hint becomes the tool tip and is empty unless given.
SettingSpec Number(const char* control, int value, int maximum, const char* caption, const char* hint = "")
{
    SettingSpec spec;
    spec.control = control;
    spec.kind = SettingKind::Number;
    spec.defaultValue = value;
    spec.maximum = maximum;
    spec.caption = caption;
    spec.hint = hint;
    return spec;
}

// value is the default position in items. For example, ComboBoxCropSizing's 7 selects "Shrink
// randomly", the last of its eight items.
SettingSpec Index(const char* control, int value, const char* caption, std::vector<std::string> items)
{
    SettingSpec spec;
    spec.control = control;
    spec.kind = SettingKind::Index;
    spec.defaultValue = value;
    spec.caption = caption;
    spec.items = std::move(items);
    return spec;
}

// The text default is stored as the single element of defaultLines, which DefaultText returns. An
// empty value still makes one element, the empty string.
SettingSpec Text(const char* control, const char* value, const char* caption)
{
    SettingSpec spec;
    spec.control = control;
    spec.kind = SettingKind::Text;
    spec.defaultLines = {value};
    spec.caption = caption;
    return spec;
}

// An empty vector makes the memo start with no lines. The caption is optional because memos are
// listed without one.
SettingSpec Lines(const char* control, std::vector<std::string> lines, const char* caption = "")
{
    SettingSpec spec;
    spec.control = control;
    spec.kind = SettingKind::Lines;
    spec.defaultLines = std::move(lines);
    spec.caption = caption;
    return spec;
}

// The sample text shown by the label goes into caption. The FontSpec fields not set here keep the
// values FontSpec itself gives them.
SettingSpec Font(const char* control, const char* name, std::int32_t color, int height, unsigned style,
                 const char* sample)
{
    SettingSpec spec;
    spec.control = control;
    spec.kind = SettingKind::Font;
    spec.defaultFont.name = name;
    spec.defaultFont.color = color;
    spec.defaultFont.height = height;
    spec.defaultFont.style = style;
    spec.caption = sample;
    return spec;
}

// Attached to acNumberEditImageItemsMax and also to acNumberEditMovieFrameCloseness.
const char* const kNoImagesHint = "Set this to 0 to completely disable images from showing";
const char* const kRatioHint = "200 means horizontal can be twice as wide as vertical, but no wider";

// The six size and ratio edits of the image, quote and date pages carry the same captions.
void AddSizeEdits(std::vector<SettingSpec>& table, const std::string& prefix)
{
    // Builds the control name from the page prefix. For example, prefix "Quote" and suffix
    // "MinXCells" give "acNumberEditQuoteMinXCells".
    auto name = [&](const char* suffix) { return std::string("acNumberEdit") + prefix + suffix; };
    // The name is a temporary, but Number assigns its c_str into a std::string field at once, so
    // no pointer to it outlives the call.
    auto add = [&](const char* suffix, int value, int maximum, const char* caption, const char* hint) {
        table.push_back(Number(name(suffix).c_str(), value, maximum, caption, hint));
    };
    // The six rows are always appended in this order, with the same defaults and limits on every
    // page that calls this.
    add("MinXCells", 100, 99999, "Minimum Horizontal Size (pixels) per Item:", "");
    add("MaxXCells", 9999, 99999, "Maximum Horizontal Size (pixels) per Item:", "");
    add("MinYCells", 100, 99999, "Minimum Vertical Size (pixels) per Item:", "");
    add("MaxYCells", 1300, 99999, "Maximum Vertical Size (pixels) per Item:", "");
    add("MinHorizVertRatioPercent", 100, 9999, "Minimum Horizontal-to-Vertical  Percent:", kRatioHint);
    add("MaxHorizVertRatioPercent", 600, 9999, "Maximum Horizontal-to-Vertical  Percent:", kRatioHint);
}

// Appends three span check boxes named "Checkbox" + prefix + suffix, for example
// "CheckboxImageSpanMonitors". Only the first one's default differs by page: true for images,
// false for quotes and dates.
void AddSpanChecks(std::vector<SettingSpec>& table, const std::string& prefix, bool spanMonitors)
{
    auto name = [&](const char* suffix) { return "Checkbox" + prefix + suffix; };
    table.push_back(Check(name("SpanMonitors").c_str(), spanMonitors, "Allow to span different monitors"));
    table.push_back(Check(name("SpanEvenCells").c_str(), false, "Allow to span even numbers of monitors"));
    table.push_back(Check(name("SpanUnequalMonitors").c_str(), false,
                          "Allow to span adjacent and aligned but unequally-sized monitors"));
}

// Rows are pushed in the dialog's property-list order, which SettingsTable promises its callers.
// Control names become the file's keys, so renaming a row leaves its old stored value unread and
// the control at its design default. Names must stay unique because FindSetting keeps only the
// first row of a name.
std::vector<SettingSpec> BuildTable()
{
    // Style flags are bit values combined with OR for the bold-italic fonts.
    const unsigned bold = FontSpec::Bold;
    const unsigned boldItalic = FontSpec::Bold | FontSpec::Italic;
    std::vector<SettingSpec> t;

    // General Options
    t.push_back(Number("acNumberEditAutoAdvanceSeconds", 30, 9999, "Change images/screen after every X seconds: "));
    t.push_back(Check("acCheckBoxWakeupOnMouse", true, "Wakeup on mouse movement"));
    t.push_back(Check("acCheckBoxWakupOnKey", true, "Wakeup on key press"));
    t.push_back(Check("acCheckBoxOnLoseForeground", true, "Wakeup when losing focus"));
    t.push_back(Check("acCheckGroupBoxKiosLocks", false, "Full Screen Locks (req. restart)"));
    t.push_back(Check("acCheckBoxKioskBlockTaskbar", true, "Hide taskbar"));
    t.push_back(Check("acCheckBoxKioskBlockStartMenuKeys", true, "Block StartMenu+MenuKeys"));
    t.push_back(Check("acCheckBoxKioskBlockCAD", false, "Block Ctrl+Alt+Del"));
    t.push_back(Check("acCheckGroupBoxPasswordProtect", false, " Require Passphrase to Exit"));
    t.push_back(Text("acEditPassword", "", "Passphrase: "));
    t.push_back(Check("CheckBoxDoCellFixups", true,
                      "Pick closest matching panel area if none match cell constraints specified"));
    t.push_back(Check("CheckBoxExpandIntoEmpty", true,
                      "Expand into empty areas after preliminary tiling finishes (not implemented)"));
    t.push_back(Check("CheckboxWatchDirectoriesForChanges", true,
                      "Watch image/quote directories for changes and refresh automatically"));
    t.push_back(Check("CheckBoxMuteSpeakerOnFullScreen", false, "Mute speakers when running full screen"));
    t.push_back(Check("CheckBoxFilenameImageDebug", false, "Display filenames on images (useful for debugging)"));

    // Quick Message Override
    t.push_back(Check("acCheckGroupBoxCustomOveride", true, "Quick Custom/Away Message Override (instead of quotes)"));
    t.push_back(Lines("MemoCutomQuoteOveride", {}));
    t.push_back(
        Check("CheckBoxHideDateOnQuickMessage", false, "Do not show time/date cells when Quick Message is active"));
    t.push_back(Lines("MemoQuickAwayHistory", {}));

    // Transitions and Effects
    t.push_back(
        Check("CheckBoxClearPreviousFirst", false, "Clear previous screen completely before drawing new panels"));
    t.push_back(Check("CheckBoxPreloadPanelsFirst", false, "Pre-load all new panels before making them visible"));

    // Monitor Options
    t.push_back(Check("GroupBoxMonitorSplitting", true, " Split Each Monitor Into a Grid?"));
    t.push_back(Number("NumberEditSplitRows", 3, 20, "Split Monitors (Row Count):"));
    t.push_back(Number("NumberEditSplitColumns", 3, 20, "Split Monitors (Column Count):"));
    t.push_back(Check("acCheckBoxHideMouse", true, "Hide mouse cursor when full screen"));
    t.push_back(Check("acCheckBoxDontMergeCells", false, "Do not merge cells/monitors"));
    t.push_back(Check("acCheckBoxNoMergeNotEvenFull", false, "Not even to create full screens"));
    t.push_back(Check("acCheckGroupBoxMonitorMargins", false, " Monitor Borders/Margins "));
    t.push_back(Number("acNumberEditMonMarginX", 0, 400, "Pixel margin on left+right:"));
    t.push_back(Number("acNumberEditMonMarginY", 200, 400, "Pixel margin on top+bottom:"));
    t.push_back(Check("acCheckGroupBoxAdvancedMonitorTiling", true, " Advanced Custom Workspace Tiling "));
    t.push_back(Lines("MemoAdvancedCustomTiling", {}));

    // Image Cells
    t.push_back(Number("acNumberEditImageItemsMin", 1, 100, "Min. # Images on Screen:"));
    t.push_back(Number("acNumberEditImageItemsMax", 99, 9999, "Max. # Images on Screen:", kNoImagesHint));
    t.push_back(Check("acCheckBoxImageCellFill", true, "Fill all available empty space with images"));
    t.push_back(Check("acCheckBoxRepeatSingleImage", false, "Use a single image repeated all over"));
    t.push_back(Check("acCheckBoxAtLeastOneFullScreen", false, "At least one image should be full screen"));
    t.push_back(Index("ComboBoxImageRescaleFilter", 1, "Rescaling Display Filter",
                      {"None (fastest)", "FastLinear (fast)", "B-spline (slow; better enlargement)"}));
    t.push_back(Index("ComboBoxRescaleMemoryMode", 1, "Rescaling Memory Mode",
                      {"Faster (but uses more memory)", "Slower (but minimal memory use)"}));
    // This combo box has no caption.
    t.push_back(Index("ComboBoxCropOrStretch", 1, "", {"Stretch aspect ratio to fit", "Crop and preserve aspect"}));
    t.push_back(Index("ComboBoxCropRatioLimits", 1,
                      "Crop Ratios:", {"Obey Limits", "Allow Square", "Allow Inverse", "No Limits"}));
    t.push_back(Index("ComboBoxCropSizing", 7, "Crop Sizing:",
                      {"No shrinking", "Shrink maximally", "Shrink up to 75%", "Shrink up to 50%", "Shrink up to 25%",
                       "Shrink up to 10%", "Shrink up to 5%", "Shrink randomly"}));
    t.push_back(
        Index("ComboBoxSizeTo", 0, "Crop Goal:", {"Fit small dimension", "Fit entire image", "Small images fit"}));
    AddSpanChecks(t, "Image", true);
    AddSizeEdits(t, "Image");

    // Movie Cells
    t.push_back(Check("acCheckGroupBoxKeepMovieStillClose", false,
                      "When displaying multiple movie still cells, keep them near each other"));
    // The default equals the maximum, so the edit starts at its upper bound of 60.
    t.push_back(Number("acNumberEditMovieFrameCloseness", 60, 60, "Frames within this # of frames of each other.",
                       kNoImagesHint));

    // Image Directories
    t.push_back(Index("ComboBoxImageCellImageDir", 0, "Quote Book Images:",
                      {"Use specific Quote Book images when available.",
                       "Combine 1 or more Quote Book images with default images.",
                       "Combine 0 or more Quote Book images with default images.",
                       "Ignore Quote Book images; use default images instead.",
                       "Ignore default directories, use only the directories listed below."}));
    t.push_back(Check("CheckGroupBoxAdditionalDefaultDirectories", true,
                      " Additional directories for default images  (or movies)"));
    t.push_back(Lines("MemoAdditionalDefaultDirectories", {}));
    t.push_back(Check("CheckGroupBoxIgnoreImagePatterns", true,
                      "Reject all default images in subdirectories containing these substrings"));
    t.push_back(Lines("MemoIgnoreImagePatterns", {}));

    // Quote Cells
    t.push_back(Index("RadioGroupShowQuote", 0, " Show a Quote ", {"Always", "Sometimes", "Never"}));
    t.push_back(Number("acNumberEditMaxQuoteCells", 1, 100, "Max. # of Quotes to Show:"));
    AddSpanChecks(t, "Quote", false);
    AddSizeEdits(t, "Quote");

    // Quote Fonts
    t.push_back(Check("acCheckGroupBoxFont1", true, "Use This Font"));
    t.push_back(Check("acCheckGroupBoxFont2", true, "Use This Font"));
    t.push_back(Check("acCheckGroupBoxFont3", true, "Use This Font"));
    t.push_back(Check("acCheckGroupBoxFont4", false, "Use This Font"));
    // Each quote font's sample label shows "F"; the date font's shows a time instead.
    t.push_back(Font("LabelFont1", "Arial", 16777215, -160, bold, "F"));
    t.push_back(Font("LabelFont2", "Times New Roman", 32768, -149, boldItalic, "F"));
    t.push_back(Font("LabelFont3", "Tahoma", 255, -160, bold, "F"));
    t.push_back(Font("LabelFont4", "Arial Black", 8421504, -128, boldItalic, "F"));

    // Quote Books and the internal page
    t.push_back(Text("EditBookDir", "\\Books", "Book Folders (separate several with |):"));
    t.push_back(Lines("MemoDisabledBooks", {}));
    t.push_back(Check("CheckBoxFirstUse", true, "First use"));

    // Custom/DateTime Cells and Details
    t.push_back(Check("acCheckGroupBoxDateMessages", true, "Enable Custom Messages and Date/Time Messages"));
    // "\\n" is a backslash and an n, two characters and not a line break, so the third default
    // stays one line of the memo.
    t.push_back(Lines("MemoCustomTexts", {"%l:%M %p", "%A, %B %d, %Y", "%A, %B %d, %Y\\n%l:%M %p"}));
    t.push_back(Number("acNumberEditDateItemsMin", 0, 100, "Minimum Number of Items on Screen:"));
    t.push_back(Number("acNumberEditDateItemsMax", 0, 999, "Maximum Number of Items on Screen:"));
    AddSpanChecks(t, "Date", false);
    AddSizeEdits(t, "Date");
    t.push_back(Check("acCheckGroupBoxFontDate", true, "Use This Font"));
    t.push_back(Font("LabelFontDate", "Tahoma", 16777215, -96, bold, "4:00am"));
    return t;
}

} // namespace

// The static is built on the first call and never changed afterwards, so references and pointers
// into it stay valid for the whole run.
const std::vector<SettingSpec>& SettingsTable()
{
    static const std::vector<SettingSpec> table = BuildTable();
    return table;
}

const SettingSpec* FindSetting(const std::string& control)
{
    // Built once from the static table. Its pointers stay valid only because that vector is never
    // modified; emplace keeps the first row of a repeated name.
    static const std::unordered_map<std::string, const SettingSpec*> index = [] {
        std::unordered_map<std::string, const SettingSpec*> map;
        for (const SettingSpec& spec : SettingsTable())
            map.emplace(spec.control, &spec);
        return map;
    }();
    // A name that is not in the table gives null.
    auto found = index.find(control);
    return found == index.end() ? nullptr : found->second;
}
