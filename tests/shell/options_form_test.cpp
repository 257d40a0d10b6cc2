// The options dialog on its own (no main window): controls and their design values, the settings
// file written from them and read back into them, the page tree, the book page, fonts and folders.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QListWidget>
#include <QMimeData>
#include <QRadioButton>
#include <QScreen>
#include <QTextEdit>
#include <QUrl>
#include <fstream>
#include <set>
#include <sstream>

#include "collections/book_manager.h"
#include "platform/controls/folder_drop_target.h"
#include "shell/optionsform.h"
#include "shell/prop_saver.h"
#include "shell/settings_ini.h"
#include "shell/settings_table.h"
#include "shell/settings_transfer.h"
#include "tests/shell/options_fakes.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/temp_folder.h"

namespace {

std::string ReadBytes(const std::string& path)
{
    // Binary mode keeps CR LF intact for the byte-level checks.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The option lines of a settings file, without FormPlacement.
std::set<std::string> OptionLines(const std::string& bytes)
{
    std::set<std::string> lines;
    std::istringstream in(bytes);
    std::string line;
    bool inOptions = false;
    while (std::getline(in, line)) {
        // getline strips only the LF, so every line of the file must still end in CR; a failing
        // line is reported and parsing goes on.
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "line without CR LF: " << line;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // rfind at position 0 is a starts-with test. Each section header turns collection on only
        // for [Options.rsPropSaver]; inside it, non-empty lines other than FormPlacement are
        // gathered. The set ignores order and merges duplicates.
        if (line.rfind('[', 0) == 0)
            inOptions = line == "[Options.rsPropSaver]";
        else if (inOptions && !line.empty() && line.rfind("FormPlacement=", 0) != 0)
            lines.insert(line);
    }
    return lines;
}

// Every key of the settings table at its design value, as the file stores it.
const char* const kDefaultFile = R"(acNumberEditAutoAdvanceSeconds.Value=30
acCheckBoxWakeupOnMouse.Checked="True"
acCheckBoxWakupOnKey.Checked="True"
acCheckBoxOnLoseForeground.Checked="True"
acCheckGroupBoxKiosLocks.Checked="False"
acCheckBoxKioskBlockTaskbar.Checked="True"
acCheckBoxKioskBlockStartMenuKeys.Checked="True"
acCheckBoxKioskBlockCAD.Checked="False"
acCheckGroupBoxPasswordProtect.Checked="False"
acEditPassword.Text=
CheckBoxDoCellFixups.Checked="True"
CheckBoxExpandIntoEmpty.Checked="True"
CheckboxWatchDirectoriesForChanges.Checked="True"
CheckBoxMuteSpeakerOnFullScreen.Checked="False"
CheckBoxFilenameImageDebug.Checked="False"
acCheckGroupBoxCustomOveride.Checked="True"
MemoCutomQuoteOveride.Lines=
CheckBoxHideDateOnQuickMessage.Checked="False"
MemoQuickAwayHistory.Lines=
CheckBoxClearPreviousFirst.Checked="False"
CheckBoxPreloadPanelsFirst.Checked="False"
GroupBoxMonitorSplitting.Checked="True"
NumberEditSplitRows.Value=3
NumberEditSplitColumns.Value=3
acCheckBoxHideMouse.Checked="True"
acCheckBoxDontMergeCells.Checked="False"
acCheckBoxNoMergeNotEvenFull.Checked="False"
acCheckGroupBoxMonitorMargins.Checked="False"
acNumberEditMonMarginX.Value=0
acNumberEditMonMarginY.Value=200
acCheckGroupBoxAdvancedMonitorTiling.Checked="True"
MemoAdvancedCustomTiling.Lines=
acNumberEditImageItemsMin.Value=1
acNumberEditImageItemsMax.Value=99
acCheckBoxImageCellFill.Checked="True"
acCheckBoxRepeatSingleImage.Checked="False"
acCheckBoxAtLeastOneFullScreen.Checked="False"
ComboBoxImageRescaleFilter.ItemIndex=1
ComboBoxRescaleMemoryMode.ItemIndex=1
ComboBoxCropOrStretch.ItemIndex=1
ComboBoxCropRatioLimits.ItemIndex=1
ComboBoxCropSizing.ItemIndex=7
ComboBoxSizeTo.ItemIndex=0
CheckboxImageSpanMonitors.Checked="True"
CheckboxImageSpanEvenCells.Checked="False"
CheckboxImageSpanUnequalMonitors.Checked="False"
acNumberEditImageMinXCells.Value=100
acNumberEditImageMaxXCells.Value=9999
acNumberEditImageMinYCells.Value=100
acNumberEditImageMaxYCells.Value=1300
acNumberEditImageMinHorizVertRatioPercent.Value=100
acNumberEditImageMaxHorizVertRatioPercent.Value=600
acCheckGroupBoxKeepMovieStillClose.Checked="False"
acNumberEditMovieFrameCloseness.Value=60
ComboBoxImageCellImageDir.ItemIndex=0
CheckGroupBoxAdditionalDefaultDirectories.Checked="True"
MemoAdditionalDefaultDirectories.Lines=
CheckGroupBoxIgnoreImagePatterns.Checked="True"
MemoIgnoreImagePatterns.Lines=
RadioGroupShowQuote.ItemIndex=0
acNumberEditMaxQuoteCells.Value=1
CheckboxQuoteSpanMonitors.Checked="False"
CheckboxQuoteSpanEvenCells.Checked="False"
CheckboxQuoteSpanUnequalMonitors.Checked="False"
acNumberEditQuoteMinXCells.Value=100
acNumberEditQuoteMaxXCells.Value=9999
acNumberEditQuoteMinYCells.Value=100
acNumberEditQuoteMaxYCells.Value=1300
acNumberEditQuoteMinHorizVertRatioPercent.Value=100
acNumberEditQuoteMaxHorizVertRatioPercent.Value=600
acCheckGroupBoxFont1.Checked="True"
acCheckGroupBoxFont2.Checked="True"
acCheckGroupBoxFont3.Checked="True"
acCheckGroupBoxFont4.Checked="False"
LabelFont1.Font.Charset=1
LabelFont1.Font.Color=16777215
LabelFont1.Font.Height=-160
LabelFont1.Font.Name="Arial"
LabelFont1.Font.Orientation=0
LabelFont1.Font.Pitch="fpDefault"
LabelFont1.Font.Size=120
LabelFont1.Font.Style="[fsBold]"
LabelFont2.Font.Charset=1
LabelFont2.Font.Color=32768
LabelFont2.Font.Height=-149
LabelFont2.Font.Name="Times New Roman"
LabelFont2.Font.Orientation=0
LabelFont2.Font.Pitch="fpDefault"
LabelFont2.Font.Size=112
LabelFont2.Font.Style="[fsBold,fsItalic]"
LabelFont3.Font.Charset=1
LabelFont3.Font.Color=255
LabelFont3.Font.Height=-160
LabelFont3.Font.Name="Tahoma"
LabelFont3.Font.Orientation=0
LabelFont3.Font.Pitch="fpDefault"
LabelFont3.Font.Size=120
LabelFont3.Font.Style="[fsBold]"
LabelFont4.Font.Charset=1
LabelFont4.Font.Color=8421504
LabelFont4.Font.Height=-128
LabelFont4.Font.Name="Arial Black"
LabelFont4.Font.Orientation=0
LabelFont4.Font.Pitch="fpDefault"
LabelFont4.Font.Size=96
LabelFont4.Font.Style="[fsBold,fsItalic]"
EditBookDir.Text="/Books"
MemoDisabledBooks.Lines=
CheckBoxFirstUse.Checked="True"
acCheckGroupBoxDateMessages.Checked="True"
MemoCustomTexts.Lines=text:"%l:%M %p$0D$0A%A, %B %d, %Y$0D$0A%A, %B %d, %Y\n%l:%M %p$0D$0A"
acNumberEditDateItemsMin.Value=0
acNumberEditDateItemsMax.Value=0
CheckboxDateSpanMonitors.Checked="False"
CheckboxDateSpanEvenCells.Checked="False"
CheckboxDateSpanUnequalMonitors.Checked="False"
acNumberEditDateMinXCells.Value=100
acNumberEditDateMaxXCells.Value=9999
acNumberEditDateMinYCells.Value=100
acNumberEditDateMaxYCells.Value=1300
acNumberEditDateMinHorizVertRatioPercent.Value=100
acNumberEditDateMaxHorizVertRatioPercent.Value=600
acCheckGroupBoxFontDate.Checked="True"
LabelFontDate.Font.Charset=1
LabelFontDate.Font.Color=16777215
LabelFontDate.Font.Height=-96
LabelFontDate.Font.Name="Tahoma"
LabelFontDate.Font.Orientation=0
LabelFontDate.Font.Pitch="fpDefault"
LabelFontDate.Font.Size=72
LabelFontDate.Font.Style="[fsBold]"
)";

// Settings are stored in a temp-folder file, and the form's dialogs are scripted. The form is
// declared last, so it is destroyed before the dialogs it points to.
class OptionsFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form.dialogs = &dialogs;
        storage.fileName = folder / "Vistaloom.ini";
    }

    // Save returns an empty string on success, and the tests assert exactly that. In
    // LoadSettingsTree, the last argument decides whether the stored placement is applied (see
    // PlacementIsStoredAndLoaded).
    std::string Save() { return SaveSettingsTree(storage, nullptr, false, &form); }
    bool Load() { return LoadSettingsTree(storage, nullptr, false, &form, false); }
    void WriteSettings(const std::string& optionLines)
    {
        // Callers must end each option line with CR LF, as the header line does.
        folder.Write("Vistaloom.ini", "[Options.rsPropSaver]\r\n" + optionLines);
    }

    vl::test::TempFolder folder;
    TrsStorage storage;
    ScriptedDialogs dialogs;
    TOptionsForm form;
};

} // namespace

// Every spec must name a child of the form. A spec can give several keys: the five font labels
// each store eight Font.* keys instead of one, so 96 specs give 96 + 5 × 7 = 131 keys.
TEST_F(OptionsFormTest, TheTableHas96ControlsAnd131Keys)
{
    size_t keys = 0;
    for (const SettingSpec& spec : SettingsTable()) {
        keys += spec.Keys().size();
        EXPECT_NE(form.findChild<QObject*>(QString::fromStdString(spec.control)), nullptr) << spec.control;
    }
    EXPECT_EQ(SettingsTable().size(), 96u);
    EXPECT_EQ(keys, 131u);
}

TEST_F(OptionsFormTest, DesignValuesAreWrittenAsTheDefaultFile)
{
    // The file is written from the untouched form, so every key holds its design value.
    ASSERT_EQ(Save(), "");
    const std::string bytes = ReadBytes(storage.fileName);
    std::set<std::string> expected;
    std::istringstream in(kDefaultFile);
    for (std::string line; std::getline(in, line);)
        expected.insert(line);
    // The default file must list exactly one line per table key.
    ASSERT_EQ(expected.size(), 131u);
    const std::set<std::string> written = OptionLines(bytes);
    for (const std::string& line : expected)
        EXPECT_TRUE(written.count(line)) << "missing or different: " << line;
    // Equal sizes together with the loop above mean that no extra or changed option line was
    // written.
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_NE(bytes.find("FormPlacement="), std::string::npos);
    // The main window stored nothing, so it has no section.
    EXPECT_EQ(bytes.find("[MainForm.rsPropSaver]"), std::string::npos);
}

TEST_F(OptionsFormTest, CaptionsAndLimitsComeFromTheTable)
{
    EXPECT_EQ(form.acNumberEditAutoAdvanceSeconds->caption(), "Change images/screen after every X seconds: ");
    EXPECT_EQ(form.acNumberEditAutoAdvanceSeconds->maximum(), 9999);
    EXPECT_EQ(form.NumberEditSplitRows->maximum(), 20);
    EXPECT_EQ(form.acNumberEditImageItemsMax->toolTip(), "Set this to 0 to completely disable images from showing");
    EXPECT_EQ(form.acCheckGroupBoxKiosLocks->title(), "Full Screen Locks (req. restart)");
    EXPECT_EQ(form.ComboBoxCropSizing->combo->itemText(7), "Shrink randomly");
    EXPECT_EQ(form.RadioGroupShowQuote->button(2)->text(), "Never");
    // isVisibleTo checks against the form itself, so this works even though the form is never
    // shown.
    EXPECT_FALSE(form.acCheckBoxKioskBlockCAD->isVisibleTo(&form));
    EXPECT_EQ(form.acEditPassword->edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.LabelFontDate->text(), "4:00am");
    // The third line holds a literal backslash and n, not a line break. The default file stores
    // each line followed by $0D$0A, including the last one.
    EXPECT_EQ(form.MemoCustomTexts->lines(), (QStringList{"%l:%M %p", "%A, %B %d, %Y", "%A, %B %d, %Y\\n%l:%M %p"}));
    // A check group box enables its controls only while it is checked.
    EXPECT_FALSE(form.acCheckBoxKioskBlockTaskbar->isEnabled());
    form.acCheckGroupBoxKiosLocks->setChecked(true);
    EXPECT_TRUE(form.acCheckBoxKioskBlockTaskbar->isEnabled());
}

TEST_F(OptionsFormTest, ValuesRoundTripThroughTheFile)
{
    // The values include edge cases: zero seconds, an empty folder text, an empty memo and a
    // password containing double quotes.
    form.acNumberEditAutoAdvanceSeconds->setValue(0);
    form.acCheckBoxWakeupOnMouse->setChecked(false);
    form.GroupBoxMonitorSplitting->setChecked(false);
    form.ComboBoxCropSizing->setCurrentIndex(3);
    form.RadioGroupShowQuote->setCurrentIndex(2);
    form.EditBookDir->setText("");
    form.MemoCustomTexts->setLines({});
    form.acEditPassword->setText("\"pass phrase\"");
    FontSpec font = form.LabelFont2->fontSpec();
    font.name = "DejaVu Sans";
    font.setSize(40);
    font.style = FontSpec::Underline | FontSpec::StrikeOut;
    font.pitch = FontSpec::Pitch::Fixed;
    form.LabelFont2->setFontSpec(font);
    ASSERT_EQ(Save(), "");

    // A second form built from the design values must end up with every edited value after
    // loading.
    TOptionsForm fresh;
    ASSERT_TRUE(LoadSettingsTree(storage, nullptr, false, &fresh, false));
    EXPECT_EQ(fresh.acNumberEditAutoAdvanceSeconds->value(), 0);
    EXPECT_FALSE(fresh.acCheckBoxWakeupOnMouse->isChecked());
    EXPECT_FALSE(fresh.GroupBoxMonitorSplitting->isChecked());
    EXPECT_EQ(fresh.ComboBoxCropSizing->currentIndex(), 3);
    EXPECT_EQ(fresh.RadioGroupShowQuote->currentIndex(), 2);
    EXPECT_EQ(fresh.EditBookDir->text(), "");
    EXPECT_TRUE(fresh.MemoCustomTexts->lines().isEmpty());
    EXPECT_EQ(fresh.acEditPassword->text(), "\"pass phrase\"");
    // FontSpec equality covers name, size, style, pitch and the other fields at once.
    EXPECT_EQ(fresh.LabelFont2->fontSpec(), font);
}

TEST_F(OptionsFormTest, MemoWithSpecialCharactersRoundTripsByteForByte)
{
    // In the memo encoding, "$$" is a literal $, "$09" a tab and "$0D$0A" a line break. The inner
    // double quotes are written as they are. Three breaks give three lines, the middle one empty.
    const std::string line = "MemoCustomTexts.Lines=text:\"Price $$5$09tab$0D$0A$0D$0A\"quoted\" line$0D$0A\"\r\n";
    WriteSettings(line);
    ASSERT_TRUE(Load());
    EXPECT_EQ(form.MemoCustomTexts->lines(), (QStringList{"Price $5\ttab", "", "\"quoted\" line"}));
    ASSERT_EQ(Save(), "");
    // Saving must encode the same lines back into exactly the same bytes.
    EXPECT_NE(ReadBytes(storage.fileName).find(line), std::string::npos);
}

TEST_F(OptionsFormTest, UnknownKeysAndSectionsSurviveASave)
{
    // The file holds an option key the table does not know, a foreign section and a main-window
    // section; all of them must still be there after a save.
    folder.Write("Vistaloom.ini", "[Options.rsPropSaver]\r\nSomeOldControl.Checked=\"True\"\r\n"
                                  "acNumberEditAutoAdvanceSeconds.Value=12\r\n\r\n"
                                  "[Plugin]\r\nAnything=goes here\r\n\r\n"
                                  "[MainForm.rsPropSaver]\r\nFormPlacement=0,1,-1,-1,-1,-1,1,2,301,402\r\n\r\n");
    ASSERT_TRUE(Load());
    EXPECT_EQ(form.acNumberEditAutoAdvanceSeconds->value(), 12);
    ASSERT_EQ(Save(), "");
    const std::string bytes = ReadBytes(storage.fileName);
    for (const char* kept : {"SomeOldControl.Checked=\"True\"\r\n", "[Plugin]\r\nAnything=goes here\r\n",
                             "[MainForm.rsPropSaver]\r\nFormPlacement=0,1,-1,-1,-1,-1,1,2,301,402\r\n",
                             "acNumberEditAutoAdvanceSeconds.Value=12\r\n"})
        EXPECT_NE(bytes.find(kept), std::string::npos) << kept;
}

TEST_F(OptionsFormTest, MissingAndUnreadableKeysLeaveTheirControls)
{
    form.acNumberEditImageItemsMax->setValue(5); // edited, key missing from the file
    form.acNumberEditMonMarginX->setValue(7);    // edited, key unreadable in the file
    // Each bad value ("lots", "Maybe", a $ without two hex digits, an unknown style name) must
    // leave its control unchanged, while the valid lines around them still load.
    WriteSettings("acNumberEditMonMarginX.Value=lots\r\n"
                  "acCheckBoxHideMouse.Checked=\"Maybe\"\r\n"
                  "MemoCustomTexts.Lines=text:\"broken$\"\r\n"
                  "LabelFont1.Font.Style=\"[fsBold,fsShadow]\"\r\n"
                  "LabelFont1.Font.Name=\"Liberation Sans\"\r\n"
                  "NumberEditSplitRows.Value=5\r\n"
                  "acCheckBoxWakupOnKey.Checked=\"False\"\r\n");
    ASSERT_TRUE(Load());
    EXPECT_EQ(form.acNumberEditImageItemsMax->value(), 5);
    EXPECT_EQ(form.acNumberEditMonMarginX->value(), 7);
    // HideMouse keeps its design value of checked, and the memo keeps its three design lines.
    EXPECT_TRUE(form.acCheckBoxHideMouse->isChecked());
    EXPECT_EQ(form.MemoCustomTexts->lines().size(), 3);
    EXPECT_EQ(form.LabelFont1->fontSpec().style, unsigned(FontSpec::Bold));
    // Every readable key still loads.
    EXPECT_EQ(form.LabelFont1->fontSpec().name, "Liberation Sans");
    EXPECT_EQ(form.NumberEditSplitRows->value(), 5);
    EXPECT_FALSE(form.acCheckBoxWakupOnKey->isChecked());
}

TEST_F(OptionsFormTest, FontSizeWinsOverHeightAndColoursAreBgr)
{
    // Height and Size are both given. Size wins, and height follows it as in the design values
    // (120 gives -160), so 30 gives -40 and a pixel size of 40.
    WriteSettings("LabelFont3.Font.Height=-20\r\nLabelFont3.Font.Size=30\r\nLabelFont3.Font.Color=255\r\n"
                  "LabelFont4.Font.Color=16711680\r\n");
    ASSERT_TRUE(Load());
    EXPECT_EQ(form.LabelFont3->fontSpec().height, -40);
    EXPECT_EQ(form.LabelFont3->fontSpec().size(), 30);
    // Colours are stored as BGR: 255 sets the low byte, which is red, and 16711680 sets the high
    // byte, which is blue.
    EXPECT_EQ(form.LabelFont3->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(form.LabelFont4->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(form.LabelFont3->font().pixelSize(), 40);
}

TEST_F(OptionsFormTest, Utf16FileLoadsLikeItsEightBitTwin)
{
    // An eight-bit file whose folder name contains one non-ASCII byte; it must load as the
    // character spelled by the UTF-8 literal below.
    const std::string text = "[Options.rsPropSaver]\r\nEditBookDir.Text=\"/Livres/Caf\xE9\"\r\n"
                             "MemoQuickAwayHistory.Lines=text:\"Out$0D$0A\"\r\nacNumberEditDateItemsMax.Value=4\r\n";
    folder.Write("Vistaloom.ini", text);
    ASSERT_TRUE(Load());
    const QString bookDir = form.EditBookDir->text();
    const QStringList history = form.MemoQuickAwayHistory->lines();
    EXPECT_EQ(bookDir, QString::fromUtf8("/Livres/Caf\xC3\xA9"));

    // FF FE is the little-endian UTF-16 byte-order mark. Appending a zero after each byte turns
    // the eight-bit text into UTF-16, and the twin form must load the same values.
    std::string utf16 = "\xFF\xFE";
    for (unsigned char c : text)
        utf16 += static_cast<char>(c), utf16 += '\0'; // Latin-1 bytes are their own code points
    folder.Write("Vistaloom.ini", utf16);
    TOptionsForm twin;
    ASSERT_TRUE(LoadSettingsTree(storage, nullptr, false, &twin, false));
    EXPECT_EQ(twin.EditBookDir->text(), bookDir);
    EXPECT_EQ(twin.MemoQuickAwayHistory->lines(), history);
    EXPECT_EQ(twin.acNumberEditDateItemsMax->value(), 4);
}

TEST_F(OptionsFormTest, PlacementIsStoredAndLoaded)
{
    // Stored as left, top, right, bottom: 40 + 700 = 740 and 50 + 560 = 610.
    form.setGeometry(40, 50, 700, 560);
    ASSERT_EQ(Save(), "");
    EXPECT_NE(ReadBytes(storage.fileName).find("FormPlacement=0,1,-1,-1,-1,-1,40,50,740,610\r\n"), std::string::npos);
    TOptionsForm other;
    // True applies the stored placement, so the geometry matches; false leaves a form's geometry
    // as it was.
    ASSERT_TRUE(LoadSettingsTree(storage, nullptr, false, &other, true));
    EXPECT_EQ(other.geometry(), QRect(40, 50, 700, 560));
    TOptionsForm untouched;
    const QRect before = untouched.geometry();
    ASSERT_TRUE(LoadSettingsTree(storage, nullptr, false, &untouched, false));
    EXPECT_EQ(untouched.geometry(), before);

    // A place that does not fit the screen is moved and shrunk onto it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case
    {
        const char* placement;
        QRect expected;
    };
    // Oversized: clamped to the whole available screen. Far off-screen: 700 × 560 (-4300 + 5000,
    // -4440 + 5000) moved to the screen's top-left. Overhanging the small screen: shifted so it
    // ends at the right and bottom edges.
    const Case cases[] = {
        {"0,1,-1,-1,-1,-1,100,100,99999,99999", screen},
        {"0,1,-1,-1,-1,-1,-5000,-5000,-4300,-4440", QRect(screen.topLeft(), QSize(700, 560))},
        {"0,1,-1,-1,-1,-1,400,300,1100,860", QRect(screen.right() + 1 - 700, screen.bottom() + 1 - 560, 700, 560)},
    };
    for (const Case& c : cases) {
        TOptionsForm placed;
        placed.setMinimumSize(100, 100); // the screen of the headless platform is small
        ASSERT_TRUE(PropSaver::ApplyPlacement(&placed, c.placement));
        EXPECT_EQ(placed.geometry(), c.expected) << c.placement;
    }
}

TEST_F(OptionsFormTest, TreeShowsThePageWhoseCaptionIsTheNode)
{
    // There are 17 pages but only 15 nodes, so two pages have no node in the tree.
    ASSERT_EQ(form.OptionTreeTreeView->topLevelItemCount(), 15);
    EXPECT_EQ(form.OptionTreePageControl->PageCount(), 17);
    EXPECT_EQ(form.OptionTreePageControl->ActivePage(), form.TabSheetGeneralOptions);
    EXPECT_EQ(form.OptionTreeTreeView->currentItem()->text(0), "General Options");
    // Shown so that the tab bar's visibility can be checked.
    form.show();
    for (int i = 0; i < 15; ++i) {
        QTreeWidgetItem* node = form.OptionTreeTreeView->topLevelItem(i);
        form.OptionTreeTreeView->setCurrentItem(node);
        ASSERT_NE(form.OptionTreePageControl->ActivePage(), nullptr);
        // Selecting a node activates the page whose caption equals the node text; the page's tab
        // stays hidden and is switched only through the tree.
        EXPECT_EQ(form.OptionTreePageControl->ActivePage()->caption(), node->text(0));
        EXPECT_FALSE(form.OptionTreePageControl->ActivePage()->tabVisible());
    }
    EXPECT_FALSE(form.OptionTreePageControl->tabBar()->isVisible());
    form.hide();
}

TEST_F(OptionsFormTest, FormattingHelpKeepsItsText)
{
    vl::test::RecordingMessageBoxes boxes;
    form.ButtonShowFormattingHelpClick();
    ASSERT_EQ(boxes.requests.size(), 1u);
    const std::string& text = boxes.requests[0].text;
    // 1117 bytes with the en dash as one byte; each of the 12 en dashes is 3 bytes in UTF-8.
    EXPECT_EQ(text.size(), 1117u + 12 * 2);
    // rfind at position 0 tests that the help text starts with this heading.
    EXPECT_EQ(text.rfind("Fields for use in custom date format (from strftime function in c library):\r\n  %a\t", 0),
              0u);
    EXPECT_NE(text.find("  %l\tHour in 12-hour format (1 \xE2\x80\x93 12 no leading space)\r\n"), std::string::npos);
}

TEST_F(OptionsFormTest, FontButtonsAndDefaultFont)
{
    FontSpec chosen = MakeFontSpec("DejaVu Serif", 20, 0x00FF00, FontSpec::Italic);
    dialogs.chosenFont = chosen;
    // The dialog is offered LabelFont3's current font, and the chosen font replaces it.
    form.ButtonFontModify3Click();
    ASSERT_EQ(dialogs.fontsOffered.size(), 1u);
    EXPECT_EQ(dialogs.fontsOffered[0].name, "Tahoma");
    EXPECT_EQ(form.LabelFont3->fontSpec(), chosen);
    // With no chosen font, the dialog counts as cancelled, so the date font keeps its design name.
    dialogs.chosenFont.reset(); // cancelled: unchanged
    form.ButtonFontModifyDateClick();
    EXPECT_EQ(form.LabelFontDate->fontSpec().name, "Tahoma");

    form.LabelFont1->setFontSpec(chosen);
    // The restored values differ from LabelFont1's design values (size 120, height -160), so the
    // check shows the button sets its own default and does not reload the design values.
    form.ButtonRestoreDefaultFontClick();
    const FontSpec restored = form.LabelFont1->fontSpec();
    EXPECT_EQ(restored.name, "Arial");
    EXPECT_EQ(restored.size(), 96);
    EXPECT_EQ(restored.height, -128);
    EXPECT_EQ(restored.color, 16777215);
    EXPECT_EQ(restored.style, unsigned(FontSpec::Bold));
}

TEST_F(OptionsFormTest, ImageFolderChoicesDropsAndChangeFlag)
{
    form.imageFoldersChanged = false;
    dialogs.answers = {"/pictures/holiday"};
    // The folder browser opens with an empty starting folder, the chosen folder is appended to the
    // memo and the change flag is set.
    form.ButtonAddNewImageDirectoryClick();
    EXPECT_EQ(dialogs.browseTitles, QStringList{"Browse for Image/Movie Folder.."});
    EXPECT_EQ(dialogs.browseStarts, QStringList{QString()});
    EXPECT_EQ(form.MemoAdditionalDefaultDirectories->lines(), QStringList{"/pictures/holiday"});
    EXPECT_TRUE(form.imageFoldersChanged);

    form.imageFoldersChanged = false;
    // An empty answer queue cancels, so the flag stays false; changing the combo selection sets
    // it.
    form.ButtonAddNewImageDirectoryClick(); // cancelled
    EXPECT_FALSE(form.imageFoldersChanged);
    form.ComboBoxImageCellImageDir->setCurrentIndex(4);
    EXPECT_TRUE(form.imageFoldersChanged);

    // Folders dropped from a file manager; files among them are refused.
    QMimeData data;
    const std::string file = folder.Write("photo.jpg", "x");
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.MakeFolder("drop one"))),
                  QUrl::fromLocalFile(QString::fromStdString(file))});
    // Of the two dropped URLs, only the folder is kept; the file is dropped.
    const QStringList dropped = FolderDropTarget::DroppedFolders(&data);
    ASSERT_EQ(dropped.size(), 1);
    // The reject drop fills the ignore-patterns memo, and the default drop appends to the
    // additional folders.
    form.FileDropperRejectImageDirsDrop(dropped);
    EXPECT_EQ(form.MemoIgnoreImagePatterns->lines(), dropped);
    form.FileDropperDefaultImagesDrop(dropped);
    EXPECT_EQ(form.MemoAdditionalDefaultDirectories->lines().last(), dropped.first());
}

TEST_F(OptionsFormTest, FolderChoiceHidesTheDialogAndShowsItAgain)
{
    form.show();
    bool visibleWhileChoosing = true;
    // Records whether the form is visible while the folder browser runs.
    dialogs.whileShown = [&] { visibleWhileChoosing = form.isVisible(); };
    dialogs.answers = {"/tmp"};
    // BrowseForFolder hides the form for the dialog, shows it again afterwards and returns the
    // chosen folder.
    EXPECT_EQ(form.BrowseForFolder("Title", "/start"), "/tmp");
    EXPECT_FALSE(visibleWhileChoosing);
    EXPECT_TRUE(form.isVisible());
    form.hide();
}

TEST_F(OptionsFormTest, DesktopExtentCaption)
{
    form.ShowDesktopExtent(3200, 1080);
    EXPECT_EQ(form.LabelInfoDesktopExtent->text(), "Total Extent of Desktop Window: 3200 x 1080");
}

TEST_F(OptionsFormTest, BuilderButtonOpensAWebPage)
{
    RecordingLauncher launcher;
    // The launcher records the URL instead of opening it; only its https scheme is checked.
    form.Button1Click();
    ASSERT_EQ(launcher.launched.size(), 1);
    EXPECT_TRUE(launcher.launched[0].startsWith("https://"));
}
