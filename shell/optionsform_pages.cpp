// The pages of the options dialog: every control with its caption and design value.
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

#include "shell/optionsform.h"
#include "shell/settings_table.h"

namespace {

// Converts the settings table's std::string captions, hints, items and lines to QString, reading
// them as UTF-8 the way fromStdString does.
QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Looks a control's name up in the settings table, so each Make* helper below takes its caption,
// default and limits from there. The name passed must be listed; a missing name trips the
// assertion in debug builds.
const SettingSpec& Spec(const char* name)
{
    const SettingSpec* spec = FindSetting(name);
    Q_ASSERT_X(spec, "options page", name);
    return *spec;
}

// A page's own layout. It reports no height-for-width: the scroll area would otherwise size the
// page by the preferred heights of its wrapping labels and memos and scroll a page whose controls
// all fit; this way it scrolls only when the page's minimum size does not fit.
class PageBodyLayout : public QVBoxLayout
{
public:
    using QVBoxLayout::QVBoxLayout;
    bool hasHeightForWidth() const override { return false; }
};

// The page's content area, scrolled when the window is smaller than the page.
QVBoxLayout* PageLayout(TabSheet* sheet)
{
    // Builds tab sheet, then a frameless scroll area, then a body widget, then a PageBodyLayout.
    // The returned layout sits on the body, and Body() recovers that body as the parent for the
    // page's controls.
    auto* scroll = new QScrollArea(sheet);
    scroll->setFrameShape(QFrame::NoFrame);
    // Resizable, so the body stretches to fill the visible area and scroll bars appear only when
    // the body's minimum size exceeds it.
    scroll->setWidgetResizable(true);
    auto* body = new QWidget(scroll);
    scroll->setWidget(body);
    // With zero margins the outer layout lets the scroll area fill the whole tab sheet.
    auto* outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // Installed on the body, so widgets added to this layout are reparented into the body even if
    // created with another parent.
    auto* layout = new PageBodyLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    return layout;
}

// The layout inside a group box, as tight as the dialog's design size needs: every control of a
// page shows without scrolling.
template <class Layout>
Layout* GroupLayout(QWidget* box)
{
    // Works for both QVBoxLayout and QGridLayout, since both take the widget in their constructor.
    // Constructing with the box installs the layout on it at once, so callers only add widgets and
    // may drop the pointer.
    auto* layout = new Layout(box);
    layout->setContentsMargins(6, 2, 6, 4);
    layout->setSpacing(2);
    return layout;
}

// Relies on PageLayout installing the returned layout on the scroll area's body widget. The
// layout's parentWidget is therefore that body, the parent every page control is created under.
QWidget* Body(QVBoxLayout* layout)
{
    return layout->parentWidget();
}

// A plain titled group box with no check; its object name is the given Latin-1 name.
QGroupBox* MakeGroupBox(const char* name, const QString& caption, QWidget* parent)
{
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Word wrap lets long texts, such as the tiling format line, break within the page width instead
// of widening the page.
QLabel* MakeNamedLabel(const char* name, const QString& text, QWidget* parent)
{
    QLabel* label = MakePlainLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    return label;
}

// Same as a named label, except that the palette's WindowText role, which a QLabel draws its text
// in, is set to red.
QLabel* MakeAttentionLabel(const char* name, const QString& text, QWidget* parent)
{
    QLabel* label = MakeNamedLabel(name, text, parent);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(colours);
    return label;
}

// In a dialog an auto-default button can take the Enter key. Turning it off keeps Enter in a
// page's edits from clicking this button.
QPushButton* MakeButton(const char* name, const QString& caption, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

// Takes its lines from the caller, not from the settings table. It is read-only and wraps at the
// widget width, so long lines do not need a horizontal scroll bar.
MemoEdit* MakeFixedMemo(const char* name, const QStringList& lines, QWidget* parent)
{
    auto* memo = new MemoEdit(QString::fromLatin1(name), parent);
    memo->setLines(lines);
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    return memo;
}

} // namespace

// Caption and initial state come from the spec of the same name. Any nonzero default checks the
// box: defaultValue 1 gives checked, 0 gives unchecked.
QCheckBox* TOptionsForm::MakeCheckBox(const char* name, QWidget* parent)
{
    const SettingSpec& spec = Spec(name);
    auto* box = new QCheckBox(Q(spec.caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(spec.defaultValue != 0);
    return box;
}

// Like MakeCheckBox, but for a group box with its own check. The name and the spec's caption go to
// CheckGroupBox's constructor, and a nonzero default starts it checked.
CheckGroupBox* TOptionsForm::MakeCheckGroupBox(const char* name, QWidget* parent)
{
    const SettingSpec& spec = Spec(name);
    auto* box = new CheckGroupBox(QString::fromLatin1(name), Q(spec.caption), parent);
    box->setChecked(spec.defaultValue != 0);
    return box;
}

// Caption, maximum and default all come from the spec. A tooltip is added only when the spec's
// hint is non-empty, so controls without a hint keep none.
NumberEdit* TOptionsForm::MakeNumberEdit(const char* name, QWidget* parent)
{
    const SettingSpec& spec = Spec(name);
    auto* edit = new NumberEdit(QString::fromLatin1(name), Q(spec.caption), spec.maximum, parent);
    edit->setValue(spec.defaultValue);
    if (!spec.hint.empty())
        edit->setToolTip(Q(spec.hint));
    return edit;
}

// The spec's items fill the list in order, and defaultValue is used as a position in it. For
// example, items {A, B, C} with defaultValue 1 start on B.
LabeledComboBox* TOptionsForm::MakeComboBox(const char* name, QWidget* parent)
{
    const SettingSpec& spec = Spec(name);
    QStringList items;
    for (const std::string& item : spec.items)
        items << Q(item);
    auto* combo = new LabeledComboBox(QString::fromLatin1(name), Q(spec.caption), items, parent);
    combo->setCurrentIndex(spec.defaultValue);
    return combo;
}

// The starting text comes from the spec's DefaultText(), not from its numeric default value.
LabeledEdit* TOptionsForm::MakeEdit(const char* name, QWidget* parent)
{
    const SettingSpec& spec = Spec(name);
    auto* edit = new LabeledEdit(QString::fromLatin1(name), Q(spec.caption), parent);
    edit->setText(Q(spec.DefaultText()));
    return edit;
}

// Memos get no caption. Their initial contents are the spec's defaultLines, one entry per line, so
// an empty list leaves the memo empty.
MemoEdit* TOptionsForm::MakeMemo(const char* name, QWidget* parent)
{
    const SettingSpec& spec = Spec(name);
    auto* memo = new MemoEdit(QString::fromLatin1(name), parent);
    QStringList lines;
    for (const std::string& line : spec.defaultLines)
        lines << Q(line);
    memo->setLines(lines);
    return memo;
}

// Shows a sample of the spec's default font. autoFillBackground is needed, or the Window colour
// set below is not painted behind the sample.
FontSampleLabel* TOptionsForm::MakeFontLabel(const char* name, QWidget* parent)
{
    const SettingSpec& spec = Spec(name);
    auto* label = new FontSampleLabel(QString::fromLatin1(name), Q(spec.caption), parent);
    label->setFontSpec(spec.defaultFont);
    label->setAutoFillBackground(true);
    QPalette colours = label->palette();
    colours.setColor(QPalette::Window, QColor(0x40, 0x40, 0x40)); // white samples need a dark ground
    label->setPalette(colours);
    // A large sample is clipped to its box rather than widening the page.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // The Ignored policy lets the layout shrink the label freely; this minimum keeps a usable
    // sample area when it does.
    label->setMinimumSize(120, 100);
    return label;
}

// Stacks four sections top to bottom: auto advance, the wakeup checks, a row of two checkable
// groups, and the miscellaneous checks. A closing stretch pushes them all to the top.
void TOptionsForm::BuildGeneralPage()
{
    QVBoxLayout* page = PageLayout(TabSheetGeneralOptions);
    QWidget* body = Body(page);

    GroupBoxAutoAdvance = MakeGroupBox("GroupBoxAutoAdvance", QStringLiteral(" Auto Advance "), body);
    acNumberEditAutoAdvanceSeconds = MakeNumberEdit("acNumberEditAutoAdvanceSeconds", GroupBoxAutoAdvance);
    // The group layout is created and filled in one step, and its pointer is not kept because
    // nothing else is added to it.
    GroupLayout<QVBoxLayout>(GroupBoxAutoAdvance)->addWidget(acNumberEditAutoAdvanceSeconds);
    page->addWidget(GroupBoxAutoAdvance);

    GroupBoxScreensaverWakeupOptions =
        MakeGroupBox("GroupBoxScreensaverWakeupOptions", QStringLiteral(" Screensaver Wakeup Options "), body);
    acCheckBoxWakeupOnMouse = MakeCheckBox("acCheckBoxWakeupOnMouse", GroupBoxScreensaverWakeupOptions);
    acCheckBoxWakupOnKey = MakeCheckBox("acCheckBoxWakupOnKey", GroupBoxScreensaverWakeupOptions);
    acCheckBoxOnLoseForeground = MakeCheckBox("acCheckBoxOnLoseForeground", GroupBoxScreensaverWakeupOptions);
    auto* wakeup = GroupLayout<QVBoxLayout>(GroupBoxScreensaverWakeupOptions);
    wakeup->addWidget(acCheckBoxWakeupOnMouse);
    wakeup->addWidget(acCheckBoxWakupOnKey);
    wakeup->addWidget(acCheckBoxOnLoseForeground);
    page->addWidget(GroupBoxScreensaverWakeupOptions);

    // The kiosk locks and the passphrase side by side.
    auto* locksRow = new QHBoxLayout;
    acCheckGroupBoxKiosLocks = MakeCheckGroupBox("acCheckGroupBoxKiosLocks", body);
    acCheckBoxKioskBlockTaskbar = MakeCheckBox("acCheckBoxKioskBlockTaskbar", acCheckGroupBoxKiosLocks);
    acCheckBoxKioskBlockStartMenuKeys = MakeCheckBox("acCheckBoxKioskBlockStartMenuKeys", acCheckGroupBoxKiosLocks);
    acCheckBoxKioskBlockCAD = MakeCheckBox("acCheckBoxKioskBlockCAD", acCheckGroupBoxKiosLocks);
    // The CAD check is still built from its spec, named and laid out like its siblings, but it is
    // hidden.
    acCheckBoxKioskBlockCAD->setVisible(false);
    LabelKioskAttention = MakeAttentionLabel("LabelKioskAttention",
                                             QStringLiteral("ATTENTION: This is experimental and may be unstable."),
                                             acCheckGroupBoxKiosLocks);
    auto* locks = GroupLayout<QVBoxLayout>(acCheckGroupBoxKiosLocks);
    locks->addWidget(acCheckBoxKioskBlockTaskbar);
    locks->addWidget(acCheckBoxKioskBlockStartMenuKeys);
    locks->addWidget(acCheckBoxKioskBlockCAD);
    locks->addWidget(LabelKioskAttention);
    // Both groups in the row end with a stretch. When the row gives them the height of the taller
    // one, their controls stay at the top.
    locks->addStretch(1);
    // Stretch factor 1 on both groups splits the row's width evenly between them.
    locksRow->addWidget(acCheckGroupBoxKiosLocks, 1);

    acCheckGroupBoxPasswordProtect = MakeCheckGroupBox("acCheckGroupBoxPasswordProtect", body);
    acEditPassword = MakeEdit("acEditPassword", acCheckGroupBoxPasswordProtect);
    // The line edit inside LabeledEdit echoes masked characters, so what is typed is not shown.
    acEditPassword->edit->setEchoMode(QLineEdit::Password);
    LabelPasswordAttention = MakeAttentionLabel(
        "LabelPasswordAttention", QStringLiteral("ATTENTION: Password protection is not implemented yet."),
        acCheckGroupBoxPasswordProtect);
    auto* password = GroupLayout<QVBoxLayout>(acCheckGroupBoxPasswordProtect);
    password->addWidget(acEditPassword);
    password->addWidget(LabelPasswordAttention);
    password->addStretch(1);
    locksRow->addWidget(acCheckGroupBoxPasswordProtect, 1);
    page->addLayout(locksRow);

    GroupBoxMisc = MakeGroupBox("GroupBoxMisc", QStringLiteral(" Miscellaneous "), body);
    CheckBoxDoCellFixups = MakeCheckBox("CheckBoxDoCellFixups", GroupBoxMisc);
    CheckBoxExpandIntoEmpty = MakeCheckBox("CheckBoxExpandIntoEmpty", GroupBoxMisc);
    CheckboxWatchDirectoriesForChanges = MakeCheckBox("CheckboxWatchDirectoriesForChanges", GroupBoxMisc);
    CheckBoxMuteSpeakerOnFullScreen = MakeCheckBox("CheckBoxMuteSpeakerOnFullScreen", GroupBoxMisc);
    CheckBoxFilenameImageDebug = MakeCheckBox("CheckBoxFilenameImageDebug", GroupBoxMisc);
    auto* misc = GroupLayout<QVBoxLayout>(GroupBoxMisc);
    for (QCheckBox* box : {CheckBoxDoCellFixups, CheckBoxExpandIntoEmpty, CheckboxWatchDirectoriesForChanges,
                           CheckBoxMuteSpeakerOnFullScreen, CheckBoxFilenameImageDebug})
        misc->addWidget(box);
    page->addWidget(GroupBoxMisc);
    // The stretch takes any spare height below the last group, so the groups keep their natural
    // heights.
    page->addStretch(1);
}

// Both memo groups are added with stretch 1, so a taller window grows them equally instead of
// leaving space below.
void TOptionsForm::BuildQuickMessagePage()
{
    QVBoxLayout* page = PageLayout(TabSheetQuickMessage);
    QWidget* body = Body(page);

    acCheckGroupBoxCustomOveride = MakeCheckGroupBox("acCheckGroupBoxCustomOveride", body);
    MemoCutomQuoteOveride = MakeMemo("MemoCutomQuoteOveride", acCheckGroupBoxCustomOveride);
    CheckBoxHideDateOnQuickMessage = MakeCheckBox("CheckBoxHideDateOnQuickMessage", acCheckGroupBoxCustomOveride);
    // This group and the history group below use a plain QVBoxLayout with Qt's default margins,
    // not GroupLayout's tight ones.
    auto* custom = new QVBoxLayout(acCheckGroupBoxCustomOveride);
    custom->addWidget(MemoCutomQuoteOveride);
    custom->addWidget(CheckBoxHideDateOnQuickMessage);
    page->addWidget(acCheckGroupBoxCustomOveride, 1);

    GroupBox1 = MakeGroupBox(
        "GroupBox1", QStringLiteral(" Quick Away Message Scratch Pad History (use with /away commandline option) "),
        body);
    MemoQuickAwayHistory = MakeMemo("MemoQuickAwayHistory", GroupBox1);
    (new QVBoxLayout(GroupBox1))->addWidget(MemoQuickAwayHistory);
    page->addWidget(GroupBox1, 1);
}

// Two checks sit directly on the page body with no group box, and the stretch keeps them at the
// top.
void TOptionsForm::BuildTransitionsPage()
{
    QVBoxLayout* page = PageLayout(TabSheetTransitions);
    QWidget* body = Body(page);
    CheckBoxClearPreviousFirst = MakeCheckBox("CheckBoxClearPreviousFirst", body);
    CheckBoxPreloadPanelsFirst = MakeCheckBox("CheckBoxPreloadPanelsFirst", body);
    page->addWidget(CheckBoxClearPreviousFirst);
    page->addWidget(CheckBoxPreloadPanelsFirst);
    page->addStretch(1);
}

// A top row holds the splitting and margins groups side by side. Below come three loose checks and
// the advanced tiling group, which alone takes the spare height.
void TOptionsForm::BuildMonitorsPage()
{
    QVBoxLayout* page = PageLayout(TabSheetMonitors);
    QWidget* body = Body(page);

    // The grid split and the margins side by side.
    auto* top = new QHBoxLayout;
    // A checkable group built from its spec, like the acCheckGroupBox controls.
    GroupBoxMonitorSplitting = MakeCheckGroupBox("GroupBoxMonitorSplitting", body);
    NumberEditSplitRows = MakeNumberEdit("NumberEditSplitRows", GroupBoxMonitorSplitting);
    NumberEditSplitColumns = MakeNumberEdit("NumberEditSplitColumns", GroupBoxMonitorSplitting);
    auto* split = GroupLayout<QVBoxLayout>(GroupBoxMonitorSplitting);
    split->addWidget(NumberEditSplitRows);
    split->addWidget(NumberEditSplitColumns);
    top->addWidget(GroupBoxMonitorSplitting, 1);

    acCheckGroupBoxMonitorMargins = MakeCheckGroupBox("acCheckGroupBoxMonitorMargins", body);
    acNumberEditMonMarginX = MakeNumberEdit("acNumberEditMonMarginX", acCheckGroupBoxMonitorMargins);
    acNumberEditMonMarginY = MakeNumberEdit("acNumberEditMonMarginY", acCheckGroupBoxMonitorMargins);
    auto* margins = GroupLayout<QVBoxLayout>(acCheckGroupBoxMonitorMargins);
    margins->addWidget(acNumberEditMonMarginX);
    margins->addWidget(acNumberEditMonMarginY);
    top->addWidget(acCheckGroupBoxMonitorMargins, 1);
    page->addLayout(top);

    acCheckBoxHideMouse = MakeCheckBox("acCheckBoxHideMouse", body);
    acCheckBoxDontMergeCells = MakeCheckBox("acCheckBoxDontMergeCells", body);
    acCheckBoxNoMergeNotEvenFull = MakeCheckBox("acCheckBoxNoMergeNotEvenFull", body);
    page->addWidget(acCheckBoxHideMouse);
    page->addWidget(acCheckBoxDontMergeCells);
    page->addWidget(acCheckBoxNoMergeNotEvenFull);

    acCheckGroupBoxAdvancedMonitorTiling = MakeCheckGroupBox("acCheckGroupBoxAdvancedMonitorTiling", body);
    MemoAdvancedCustomTiling = MakeMemo("MemoAdvancedCustomTiling", acCheckGroupBoxAdvancedMonitorTiling);
    // The memo has stretch 1 in the tiling group, so it is shrunk first when the page is short;
    // this minimum stops it from collapsing.
    MemoAdvancedCustomTiling->setMinimumHeight(48);
    LabelTilingFormat = MakeNamedLabel(
        "LabelTilingFormat",
        QStringLiteral("One region per line: VirtMonitor#, Left, Top, Width, Height, HSplit, VSplit [,OPTIONALFLAGS]"),
        acCheckGroupBoxAdvancedMonitorTiling);
    LabelInfoDesktopExtent =
        MakeNamedLabel("LabelInfoDesktopExtent", QStringLiteral("Total Extent of Desktop Window: "),
                       acCheckGroupBoxAdvancedMonitorTiling);
    auto* tiling = GroupLayout<QVBoxLayout>(acCheckGroupBoxAdvancedMonitorTiling);
    tiling->addWidget(MemoAdvancedCustomTiling, 1);
    tiling->addWidget(LabelTilingFormat);
    tiling->addWidget(LabelInfoDesktopExtent);
    page->addWidget(acCheckGroupBoxAdvancedMonitorTiling, 1);
}

// Shared by the image, quote and date pages. kind is spliced into every control name, and each
// name must exist in the settings table. For example, "Image" gives "CheckboxImageSpanMonitors"
// and "acNumberEditImageMinXCells". Each control is written back through the caller's pointer to
// its member.
QGroupBox* TOptionsForm::MakeSizeGroup(const char* kind, QWidget* parent, QCheckBox** const (&spans)[3],
                                       NumberEdit** const (&edits)[6])
{
    // These names are used in the same order as the caller's spans and edits arrays, so each
    // control lands in the member at the same position.
    static const char* const spanNames[3] = {"SpanMonitors", "SpanEvenCells", "SpanUnequalMonitors"};
    static const char* const editNames[6] = {
        "MinXCells", "MaxXCells", "MinYCells", "MaxYCells", "MinHorizVertRatioPercent", "MaxHorizVertRatioPercent"};
    auto* box = new QGroupBox(QStringLiteral(" Size and Spanning "), parent);
    // For example, kind "Quote" names the box "GroupBoxQuoteSizes".
    box->setObjectName(QStringLiteral("GroupBox%1Sizes").arg(QString::fromLatin1(kind)));
    auto* layout = GroupLayout<QGridLayout>(box);
    layout->setHorizontalSpacing(8);
    // The first two span choices share a row; the third is too long to share one.
    for (int i = 0; i < 3; ++i) {
        *spans[i] = MakeCheckBox((std::string("Checkbox") + kind + spanNames[i]).c_str(), box);
        // Row i / 2, column i % 2: i = 0 goes to (0,0), i = 1 to (0,1), and i = 2 to (1,0) with a
        // column span of 2.
        layout->addWidget(*spans[i], i / 2, i % 2, 1, i == 2 ? 2 : 1);
    }
    // Minimum beside maximum.
    for (int i = 0; i < 6; ++i) {
        *edits[i] = MakeNumberEdit((std::string("acNumberEdit") + kind + editNames[i]).c_str(), box);
        // The edits start at row 2, below the span rows. For i = 0..5 the rows are 2,2,3,3,4,4,
        // with minimum in column 0 and maximum in column 1; for example, MinYCells is at (3,0)
        // beside MaxYCells at (3,1).
        layout->addWidget(*edits[i], 2 + i / 2, i % 2);
    }
    return box;
}

void TOptionsForm::BuildImageCellsPage()
{
    QVBoxLayout* page = PageLayout(TabSheetImageCells);
    QWidget* body = Body(page);

    // The counts and scaling boxes are kept only as locals; the controls inside them are stored in
    // members.
    auto* counts = MakeGroupBox("GroupBoxImageCounts", QStringLiteral(" Image Counts "), body);
    acNumberEditImageItemsMin = MakeNumberEdit("acNumberEditImageItemsMin", counts);
    acNumberEditImageItemsMax = MakeNumberEdit("acNumberEditImageItemsMax", counts);
    acCheckBoxImageCellFill = MakeCheckBox("acCheckBoxImageCellFill", counts);
    acCheckBoxRepeatSingleImage = MakeCheckBox("acCheckBoxRepeatSingleImage", counts);
    acCheckBoxAtLeastOneFullScreen = MakeCheckBox("acCheckBoxAtLeastOneFullScreen", counts);
    auto* countLayout = GroupLayout<QGridLayout>(counts);
    countLayout->setHorizontalSpacing(8);
    countLayout->addWidget(acNumberEditImageItemsMin, 0, 0);
    countLayout->addWidget(acNumberEditImageItemsMax, 0, 1);
    // The three checks each span both columns, under the min and max edits.
    countLayout->addWidget(acCheckBoxImageCellFill, 1, 0, 1, 2);
    countLayout->addWidget(acCheckBoxRepeatSingleImage, 2, 0, 1, 2);
    countLayout->addWidget(acCheckBoxAtLeastOneFullScreen, 3, 0, 1, 2);
    page->addWidget(counts);

    auto* scaling = MakeGroupBox("GroupBoxImageScaling", QStringLiteral(" Scaling and Cropping "), body);
    ComboBoxImageRescaleFilter = MakeComboBox("ComboBoxImageRescaleFilter", scaling);
    ComboBoxRescaleMemoryMode = MakeComboBox("ComboBoxRescaleMemoryMode", scaling);
    ComboBoxCropOrStretch = MakeComboBox("ComboBoxCropOrStretch", scaling);
    ComboBoxCropRatioLimits = MakeComboBox("ComboBoxCropRatioLimits", scaling);
    ComboBoxCropSizing = MakeComboBox("ComboBoxCropSizing", scaling);
    ComboBoxSizeTo = MakeComboBox("ComboBoxSizeTo", scaling);
    // Two columns: filter and memory mode, then the cropping choices.
    auto* combos = GroupLayout<QGridLayout>(scaling);
    combos->setHorizontalSpacing(8);
    // at walks 0..5 through the grid at row at / 2, column at % 2. Filter goes to (0,0), memory
    // mode to (0,1), crop-or-stretch to (1,0), and so on to size-to at (2,1). Bottom alignment
    // lines up combos of different heights in a row along their bottoms.
    int at = 0;
    for (LabeledComboBox* combo : {ComboBoxImageRescaleFilter, ComboBoxRescaleMemoryMode, ComboBoxCropOrStretch,
                                   ComboBoxCropRatioLimits, ComboBoxCropSizing, ComboBoxSizeTo}) {
        combos->addWidget(combo, at / 2, at % 2, Qt::AlignBottom);
        ++at;
    }
    page->addWidget(scaling);

    // Members are passed by address so MakeSizeGroup can fill them. The lists must give the three
    // checks and six edits in the order of the names inside MakeSizeGroup.
    page->addWidget(MakeSizeGroup(
        "Image", body, {&CheckboxImageSpanMonitors, &CheckboxImageSpanEvenCells, &CheckboxImageSpanUnequalMonitors},
        {&acNumberEditImageMinXCells, &acNumberEditImageMaxXCells, &acNumberEditImageMinYCells,
         &acNumberEditImageMaxYCells, &acNumberEditImageMinHorizVertRatioPercent,
         &acNumberEditImageMaxHorizVertRatioPercent}));
    page->addStretch(1);
}

// An explanatory label, then a checkable group holding the closeness edit, then a stretch that
// keeps both at the top.
void TOptionsForm::BuildMoviesPage()
{
    QVBoxLayout* page = PageLayout(TabSheetMovies);
    QWidget* body = Body(page);
    LabelMovieInfo = MakeNamedLabel(
        "LabelMovieInfo",
        QStringLiteral("Movie files in the image folders are shown as single still frames, taken from a random "
                       "place in the movie."),
        body);
    page->addWidget(LabelMovieInfo);
    acCheckGroupBoxKeepMovieStillClose = MakeCheckGroupBox("acCheckGroupBoxKeepMovieStillClose", body);
    acNumberEditMovieFrameCloseness =
        MakeNumberEdit("acNumberEditMovieFrameCloseness", acCheckGroupBoxKeepMovieStillClose);
    (new QVBoxLayout(acCheckGroupBoxKeepMovieStillClose))->addWidget(acNumberEditMovieFrameCloseness);
    page->addWidget(acCheckGroupBoxKeepMovieStillClose);
    page->addStretch(1);
}

// A folder combo, then two memo groups that share the spare height equally (stretch 1 each), then
// the hint label at the bottom.
void TOptionsForm::BuildImageDirectoriesPage()
{
    QVBoxLayout* page = PageLayout(TabSheetImageDirectories);
    QWidget* body = Body(page);

    ComboBoxImageCellImageDir = MakeComboBox("ComboBoxImageCellImageDir", body);
    page->addWidget(ComboBoxImageCellImageDir);

    CheckGroupBoxAdditionalDefaultDirectories = MakeCheckGroupBox("CheckGroupBoxAdditionalDefaultDirectories", body);
    MemoAdditionalDefaultDirectories =
        MakeMemo("MemoAdditionalDefaultDirectories", CheckGroupBoxAdditionalDefaultDirectories);
    ButtonAddNewImageDirectory =
        MakeButton("ButtonAddNewImageDirectory", QStringLiteral("Click to add new folder (or drag+drop)"),
                   CheckGroupBoxAdditionalDefaultDirectories);
    // The memo has stretch 1 in its group and takes the group's spare height, but never less than
    // this minimum.
    MemoAdditionalDefaultDirectories->setMinimumHeight(48);
    auto* additional = GroupLayout<QVBoxLayout>(CheckGroupBoxAdditionalDefaultDirectories);
    additional->addWidget(MemoAdditionalDefaultDirectories, 1);
    // Stretch 0 and left alignment keep the button at its natural width instead of spanning the
    // group.
    additional->addWidget(ButtonAddNewImageDirectory, 0, Qt::AlignLeft);
    page->addWidget(CheckGroupBoxAdditionalDefaultDirectories, 1);

    CheckGroupBoxIgnoreImagePatterns = MakeCheckGroupBox("CheckGroupBoxIgnoreImagePatterns", body);
    MemoIgnoreImagePatterns = MakeMemo("MemoIgnoreImagePatterns", CheckGroupBoxIgnoreImagePatterns);
    MemoIgnoreImagePatterns->setMinimumHeight(48);
    GroupLayout<QVBoxLayout>(CheckGroupBoxIgnoreImagePatterns)->addWidget(MemoIgnoreImagePatterns);
    page->addWidget(CheckGroupBoxIgnoreImagePatterns, 1);

    LabelDisableLines =
        MakeNamedLabel("LabelDisableLines", QStringLiteral("Prefix lines with // to disable them."), body);
    page->addWidget(LabelDisableLines);
}

// No Make* helper builds a RadioGroup, so the spec is read here directly, as MakeComboBox does:
// items in order, with defaultValue as the starting position.
void TOptionsForm::BuildQuoteCellsPage()
{
    QVBoxLayout* page = PageLayout(TabSheetQuoteCells);
    QWidget* body = Body(page);

    const SettingSpec& show = Spec("RadioGroupShowQuote");
    QStringList items;
    for (const std::string& item : show.items)
        items << Q(item);
    RadioGroupShowQuote = new RadioGroup(QStringLiteral("RadioGroupShowQuote"), Q(show.caption), items, body);
    RadioGroupShowQuote->setCurrentIndex(show.defaultValue);
    auto* top = new QHBoxLayout;
    top->addWidget(RadioGroupShowQuote);
    acNumberEditMaxQuoteCells = MakeNumberEdit("acNumberEditMaxQuoteCells", body);
    // Stretch 1 gives the max-quote edit the rest of the row, aligned to the row's top.
    top->addWidget(acNumberEditMaxQuoteCells, 1, Qt::AlignTop);
    page->addLayout(top);

    page->addWidget(MakeSizeGroup(
        "Quote", body, {&CheckboxQuoteSpanMonitors, &CheckboxQuoteSpanEvenCells, &CheckboxQuoteSpanUnequalMonitors},
        {&acNumberEditQuoteMinXCells, &acNumberEditQuoteMaxXCells, &acNumberEditQuoteMinYCells,
         &acNumberEditQuoteMaxYCells, &acNumberEditQuoteMinHorizVertRatioPercent,
         &acNumberEditQuoteMaxHorizVertRatioPercent}));
    page->addStretch(1);
}

// A restore button above four checkable font groups in a two-by-two grid. The loop names each
// control with its slot number 1..4 and stores it through the arrays of member addresses.
void TOptionsForm::BuildQuoteFontsPage()
{
    QVBoxLayout* page = PageLayout(TabSheetQuoteFonts);
    QWidget* body = Body(page);
    ButtonRestoreDefaultFont = MakeButton("ButtonRestoreDefaultFont", QStringLiteral("Restore Default Font Now"), body);
    page->addWidget(ButtonRestoreDefaultFont, 0, Qt::AlignLeft);

    auto* grid = new QGridLayout;
    CheckGroupBox** groups[] = {&acCheckGroupBoxFont1, &acCheckGroupBoxFont2, &acCheckGroupBoxFont3,
                                &acCheckGroupBoxFont4};
    FontSampleLabel** labels[] = {&LabelFont1, &LabelFont2, &LabelFont3, &LabelFont4};
    QPushButton** buttons[] = {&ButtonFontModify1, &ButtonFontModify2, &ButtonFontModify3, &ButtonFontModify4};
    for (int i = 0; i < 4; ++i) {
        // For example, i = 2 gives slot "3": acCheckGroupBoxFont3, LabelFont3 and
        // ButtonFontModify3, with the group placed at grid row 1, column 0.
        const std::string slot = std::to_string(i + 1);
        *groups[i] = MakeCheckGroupBox(("acCheckGroupBoxFont" + slot).c_str(), body);
        *labels[i] = MakeFontLabel(("LabelFont" + slot).c_str(), *groups[i]);
        *buttons[i] = MakeButton(("ButtonFontModify" + slot).c_str(), QStringLiteral("Modify"), *groups[i]);
        // The sample label gets stretch 1 and fills the group's height; the Modify button stays
        // centred at its natural size.
        auto* layout = new QVBoxLayout(*groups[i]);
        layout->addWidget(*labels[i], 1);
        layout->addWidget(*buttons[i], 0, Qt::AlignHCenter);
        grid->addWidget(*groups[i], i / 2, i % 2);
    }
    // The grid takes all the page's spare height, so the four samples grow with the window.
    page->addLayout(grid, 1);
}

// A folder edit with a browse button, then the books list and an info box. The list gets twice the
// spare height of the info box (stretch 2 against 1).
void TOptionsForm::BuildBooksPage()
{
    QVBoxLayout* page = PageLayout(TabSheetBooks);
    QWidget* body = Body(page);

    auto* folderRow = new QHBoxLayout;
    // MakeEdit fills in the spec's default text, which the next line rewrites.
    EditBookDir = MakeEdit("EditBookDir", body);
    // The default book folder ("\Books") is shown with this system's separator.
    EditBookDir->setText(EditBookDir->text().replace(QLatin1Char('\\'), QLatin1Char('/')));
    ButtonBrowseBookDir = MakeButton("ButtonBrowseBookDir", QStringLiteral("..."), body);
    folderRow->addWidget(EditBookDir, 1);
    folderRow->addWidget(ButtonBrowseBookDir);
    page->addLayout(folderRow);

    LabelBooksAvailable =
        MakeNamedLabel("LabelBooksAvailable", QStringLiteral("Books Available (check one or more):"), body);
    page->addWidget(LabelBooksAvailable);
    CheckListBoxBooks = new QListWidget(body);
    CheckListBoxBooks->setObjectName(QStringLiteral("CheckListBoxBooks"));
    // CustomContextMenu makes the list emit customContextMenuRequested instead of showing a
    // built-in menu, so any menu must come from a slot on that signal.
    CheckListBoxBooks->setContextMenuPolicy(Qt::CustomContextMenu);
    page->addWidget(CheckListBoxBooks, 2);

    RichEditBookInfo = new QTextEdit(body);
    RichEditBookInfo->setObjectName(QStringLiteral("RichEditBookInfo"));
    RichEditBookInfo->setReadOnly(true);
    // Pasted or dropped rich text is taken as plain text.
    RichEditBookInfo->setAcceptRichText(false);
    page->addWidget(RichEditBookInfo, 1);
}

// The min and max date counts sit directly on the page, followed by the shared size group for kind
// "Date".
void TOptionsForm::BuildDateTimePage()
{
    QVBoxLayout* page = PageLayout(TabSheetDateTime);
    QWidget* body = Body(page);
    acNumberEditDateItemsMin = MakeNumberEdit("acNumberEditDateItemsMin", body);
    acNumberEditDateItemsMax = MakeNumberEdit("acNumberEditDateItemsMax", body);
    page->addWidget(acNumberEditDateItemsMin);
    page->addWidget(acNumberEditDateItemsMax);

    page->addWidget(MakeSizeGroup(
        "Date", body, {&CheckboxDateSpanMonitors, &CheckboxDateSpanEvenCells, &CheckboxDateSpanUnequalMonitors},
        {&acNumberEditDateMinXCells, &acNumberEditDateMaxXCells, &acNumberEditDateMinYCells, &acNumberEditDateMaxYCells,
         &acNumberEditDateMinHorizVertRatioPercent, &acNumberEditDateMaxHorizVertRatioPercent}));
    page->addStretch(1);
}

// The custom-texts group has stretch 1 and takes the spare height. The date font group below is
// added without stretch, so it keeps its natural height, which the sample label's minimum size
// sets.
void TOptionsForm::BuildDateDetailsPage()
{
    QVBoxLayout* page = PageLayout(TabSheetDateDetails);
    QWidget* body = Body(page);

    acCheckGroupBoxDateMessages = MakeCheckGroupBox("acCheckGroupBoxDateMessages", body);
    MemoCustomTexts = MakeMemo("MemoCustomTexts", acCheckGroupBoxDateMessages);
    ButtonShowFormattingHelp =
        MakeButton("ButtonShowFormattingHelp", QStringLiteral("Date Formatting Help"), acCheckGroupBoxDateMessages);
    auto* messages = new QVBoxLayout(acCheckGroupBoxDateMessages);
    messages->addWidget(MemoCustomTexts, 1);
    messages->addWidget(ButtonShowFormattingHelp, 0, Qt::AlignLeft);
    page->addWidget(acCheckGroupBoxDateMessages, 1);

    acCheckGroupBoxFontDate = MakeCheckGroupBox("acCheckGroupBoxFontDate", body);
    LabelFontDate = MakeFontLabel("LabelFontDate", acCheckGroupBoxFontDate);
    ButtonFontModifyDate = MakeButton("ButtonFontModifyDate", QStringLiteral("Modify"), acCheckGroupBoxFontDate);
    auto* font = new QVBoxLayout(acCheckGroupBoxFontDate);
    font->addWidget(LabelFontDate, 1);
    font->addWidget(ButtonFontModifyDate, 0, Qt::AlignHCenter);
    page->addWidget(acCheckGroupBoxFontDate);
}

// A fixed tips memo that fills the page, above a left-aligned button.
void TOptionsForm::BuildUpdatesPage()
{
    QVBoxLayout* page = PageLayout(TabSheetUpdates);
    QWidget* body = Body(page);
    MemoUsageTips = MakeFixedMemo("MemoUsageTips",
                                  {QStringLiteral("Hit the ESCAPE Key to exit screensaver."),
                                   QStringLiteral("Hit the SPACEBAR to randomize display."),
                                   QStringLiteral("Hit the 'O' key to show options at runtime.")},
                                  body);
    page->addWidget(MemoUsageTips, 1);
    ButtonCheckUpdates = MakeButton("ButtonCheckUpdates", QStringLiteral("Check for updates on the web now.."), body);
    page->addWidget(ButtonCheckUpdates, 0, Qt::AlignLeft);
}

// A fixed two-line memo that fills the page, above a left-aligned button.
void TOptionsForm::BuildBuildPage()
{
    QVBoxLayout* page = PageLayout(TabSheetBuild);
    QWidget* body = Body(page);
    Memo1 =
        MakeFixedMemo("Memo1",
                      {QStringLiteral("You can easily create your own Screensavers usign the Vistaloom engine and "),
                       QStringLiteral("share them with your friends for free.")},
                      body);
    page->addWidget(Memo1, 1);
    Button1 = MakeButton("Button1", QStringLiteral("Visit the Vistaloom Builder Web Page"), body);
    page->addWidget(Button1, 0, Qt::AlignLeft);
}

// Fixed about text, then a credits label and a second memo that gets twice the about memo's spare
// height.
void TOptionsForm::BuildAboutPage()
{
    QVBoxLayout* page = PageLayout(TabSheet1);
    QWidget* body = Body(page);
    MemoQZAboutInfo = MakeFixedMemo(
        "MemoQZAboutInfo",
        {QStringLiteral("Vista Loom"), QString(),
         QStringLiteral("A screensaver and desktop display of quotations, custom texts, dates and pictures."),
         QStringLiteral("Made by Quazelworks."), QString(),
         QStringLiteral("For news, help and more screensavers visit the Quazelworks web site.")},
        body);
    page->addWidget(MemoQZAboutInfo, 1);
    LabelAdditionalCredits = MakeNamedLabel("LabelAdditionalCredits", QStringLiteral("Additional Credits:"), body);
    page->addWidget(LabelAdditionalCredits);
    // Starts with no lines, because the initializer list is empty.
    MemoExtraAboutInfo = MakeFixedMemo("MemoExtraAboutInfo", {}, body);
    page->addWidget(MemoExtraAboutInfo, 2);
}

// Fills two more sheets. One is a placeholder page holding a prompt. The other holds a check and a
// memo that are built from the settings table like any other control, but hidden.
void TOptionsForm::BuildHiddenPages()
{
    QVBoxLayout* blank = PageLayout(TabSheetDefaultMissingNodePage);
    LabelMissingNodePage =
        MakeNamedLabel("LabelMissingNodePage",
                       QStringLiteral("Choose one of the sub-pages on the left for specific options.."), Body(blank));
    blank->addWidget(LabelMissingNodePage);
    blank->addStretch(1);

    QVBoxLayout* internal = PageLayout(TabSheetInternal);
    CheckBoxFirstUse = MakeCheckBox("CheckBoxFirstUse", Body(internal));
    // Hidden, yet still built from its spec, so it holds the spec's default like the visible
    // controls.
    CheckBoxFirstUse->setVisible(false);
    MemoDisabledBooks = MakeMemo("MemoDisabledBooks", Body(internal));
    MemoDisabledBooks->setVisible(false);
    internal->addWidget(CheckBoxFirstUse);
    internal->addWidget(MemoDisabledBooks);
}
