// The settings file through the main window: the first start, Accept, Apply then Cancel, closing
// the dialog, backup and restore, and the away history's dirty mark.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

#include "shell/mainform.h"
#include "shell/optionsform.h"
#include "shell/quickawayform.h"
#include "shell/settings_ini.h"
#include "tests/shell/options_fakes.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/unprivileged_user.h"

namespace {

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A main window and an options dialog as the program makes them, in a program folder of its own.
struct MainSettingsFixture
{
    // The environment is set before the main window is made, so every path it works out from HOME
    // and the XDG variables falls in the temporary folder. The picture folder exists before the
    // window does. The global MainForm and OptionsForm point at these objects so the program's
    // code reaches them as it would the real ones.
    MainSettingsFixture()
    {
        qputenv("HOME", dir.path().toLocal8Bit());
        // Every place the program writes to lies in the test's folder.
        qputenv("XDG_DATA_HOME", (dir.path() + "/data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toLocal8Bit());
        QDir().mkpath(dir.path() + "/VlmMedia/DefaultImages");
        main = std::make_unique<TMainForm>(dir.path() + "/Vistaloom", QStringList{"/window"});
        MainForm = main.get();
        options = std::make_unique<TOptionsForm>();
        OptionsForm = options.get();
        options->dialogs = &dialogs;
        main->windowedMode = true;
    }
    // The globals are cleared before the members are destroyed, so no global points at a freed
    // window. dir is declared first and so is destroyed last, after both forms.
    ~MainSettingsFixture()
    {
        OptionsForm = nullptr;
        MainForm = nullptr;
    }

    // Tests change this name to make saves fail or to point at a backup, so it is read anew on
    // each call.
    std::string File() const { return main->rsStorage->fileName; }

    QTemporaryDir dir;
    std::unique_ptr<TMainForm> main;
    std::unique_ptr<TOptionsForm> options;
    ScriptedDialogs dialogs;
    vl::test::RecordingMessageBoxes boxes;
};

class MainSettingsTest : public ::testing::Test, public MainSettingsFixture
{};

} // namespace

// With no settings file, LoadSettings(true) runs the defaults and writes them all in one save,
// leaving nothing dirty.
TEST_F(MainSettingsTest, FirstStartWritesTheWholeFileAtOnce)
{
    ASSERT_FALSE(QFile::exists(QString::fromStdString(File())));
    // "Vistaloom.ini" is 13 characters long, so this checks the end of the path without assuming
    // where the folder lies.
    EXPECT_TRUE(File().size() > 13 && File().compare(File().size() - 13, 13, "Vistaloom.ini") == 0);
    main->LoadSettings(true);
    const std::string bytes = ReadBytes(File());
    EXPECT_TRUE(Contains(bytes, "[Options.rsPropSaver]\r\n"));
    EXPECT_TRUE(Contains(bytes, "CheckBoxFirstUse.Checked=\"False\"\r\n"));
    EXPECT_TRUE(Contains(bytes, "acNumberEditAutoAdvanceSeconds.Value=30\r\n"));
    EXPECT_TRUE(Contains(bytes, "EditBookDir.Text=\"/Books\"\r\n"));
    EXPECT_FALSE(main->settingsDirty);
    struct stat info
    {};
    ASSERT_EQ(stat(File().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u); // it may hold a passphrase

    // The second start does not write again.
    ASSERT_EQ(::unlink(File().c_str()), 0);
    main->LoadSettings(true);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(File())));
}

// accepted = 1 and OptionsClosed(1) take the Accept path, which saves at once. An empty memo is
// written as an empty value after "=".
TEST_F(MainSettingsTest, AcceptSavesApplyThenCancelRestores)
{
    main->LoadSettings(true);
    options->acNumberEditAutoAdvanceSeconds->setValue(45);
    options->MemoCustomTexts->setLines({});
    options->accepted = 1;
    main->OptionsClosed(1);
    EXPECT_FALSE(main->settingsDirty);
    EXPECT_TRUE(Contains(ReadBytes(File()), "acNumberEditAutoAdvanceSeconds.Value=45\r\n"));
    EXPECT_TRUE(Contains(ReadBytes(File()), "MemoCustomTexts.Lines=\r\n"));

    // This snapshot shows that Apply changes nothing on disk.
    const std::string before = ReadBytes(File());
    options->acNumberEditAutoAdvanceSeconds->setValue(5);
    options->ButtonApplyClick(); // takes effect, writes nothing
    EXPECT_EQ(ReadBytes(File()), before);
    EXPECT_FALSE(main->settingsDirty);
    // Cancel goes back to the last saved values (45, not Apply's 5) and marks the image folders
    // changed, so the next build rescans them.
    main->CancelOptions();
    EXPECT_EQ(options->acNumberEditAutoAdvanceSeconds->value(), 45);
    EXPECT_TRUE(options->imageFoldersChanged);
}

// Both ways of closing must undo the unchecked box, and neither may show a message box.
TEST_F(MainSettingsTest, EscAndTheCloseBoxTakeTheCancelPath)
{
    main->LoadSettings(true);
    for (int way = 0; way < 2; ++way) {
        main->ShowOptions(false);
        EXPECT_TRUE(main->optionsShown);
        options->acCheckBoxWakeupOnMouse->setChecked(false);
        if (way == 0)
            options->reject(); // what Esc does
        else
            options->close(); // the title bar's close box
        EXPECT_FALSE(options->isVisible());
        EXPECT_FALSE(main->optionsShown);
        EXPECT_TRUE(options->acCheckBoxWakeupOnMouse->isChecked()) << way;
    }
    EXPECT_TRUE(boxes.requests.empty());
}

// ShowOptions(true) does not return until the dialog ends, so the edit and the click are queued on
// a zero timer that runs inside its modal loop; without the timer the test would wait forever.
TEST_F(MainSettingsTest, ModalAcceptSavesAndEndsTheDialog)
{
    main->LoadSettings(true);
    QTimer::singleShot(0, options.get(), [&] {
        options->NumberEditSplitRows->setValue(7);
        options->ButtonAccept->click();
    });
    main->ShowOptions(true);
    EXPECT_FALSE(options->isVisible());
    EXPECT_EQ(options->accepted, 1);
    EXPECT_TRUE(Contains(ReadBytes(File()), "NumberEditSplitRows.Value=7\r\n"));
}

// The dirty mark stands for the unsaved passphrase. The backup holds it, mode 0600, while the main
// file does not, and a good backup clears the mark.
TEST_F(MainSettingsTest, BackupWritesPendingEditsAndReportsFailures)
{
    main->LoadSettings(true);
    options->acEditPassword->setText("open sesame");
    main->settingsDirty = true;
    const std::string backup = dir.filePath("backup.ini").toStdString();
    // Each answer is handed to one file dialog request, in order.
    dialogs.answers = {QString::fromStdString(backup)};
    options->MenuItem_SaveSettingsClick();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].title, "Backup settings file as..");
    EXPECT_TRUE(dialogs.fileRequests[0].fileName.endsWith("/backupsettings.ini"));
    EXPECT_EQ(dialogs.fileRequests[0].filter, "Ini Settings Files (*.ini)|*.ini|All Files (*.*)|*.*");
    EXPECT_TRUE(Contains(ReadBytes(backup), "acEditPassword.Text=\"open sesame\"\r\n"));
    EXPECT_FALSE(Contains(ReadBytes(File()), "open sesame"));
    EXPECT_FALSE(main->settingsDirty);
    struct stat info
    {};
    ASSERT_EQ(stat(backup.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text, "Settings saved to file: " + backup);

    // A backup that cannot be written shows the error only, and the file name is set back.
    boxes.requests.clear();
    // The mark is set again so the test can show that a failed backup leaves it set.
    main->settingsDirty = true;
    dialogs.answers = {dir.filePath("no/such/folder/backup.ini")};
    options->MenuItem_SaveSettingsClick();
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text, "ERROR: settings could not be saved.");
    EXPECT_TRUE(main->settingsDirty);
    // After the failure the storage writes to the main settings file again, not to the backup path
    // that failed.
    EXPECT_TRUE(File().size() > 13 && File().compare(File().size() - 13, 13, "Vistaloom.ini") == 0);

    // Both answers have been used, so this request gets none and nothing is saved or shown.
    options->MenuItem_SaveSettingsClick(); // cancelled: nothing
    EXPECT_EQ(boxes.requests.size(), 1u);
}

// The backup's memo is in text form: $0D$0A decodes to CR LF, which ends the single line "Old
// Book". A restore applies the values and marks the image folders changed, but keeps the settings
// file name.
TEST_F(MainSettingsTest, RestoreLoadsTheChosenFileAndApplies)
{
    main->LoadSettings(true);
    const std::string settingsFile = File();
    const QString backup = dir.filePath("saved.ini");
    std::ofstream(backup.toStdString(), std::ios::binary) << "[Options.rsPropSaver]\r\nNumberEditSplitColumns.Value="
                                                             "6\r\nMemoDisabledBooks.Lines=text:\"Old Book$0D$0A\"\r\n";
    options->imageFoldersChanged = false;
    dialogs.answers = {backup};
    options->MenuItem_RestoreSettingsClick();
    EXPECT_EQ(dialogs.fileRequests.at(0).title, "Restore settings file from..");
    EXPECT_FALSE(dialogs.fileRequests.at(0).save);
    EXPECT_EQ(options->NumberEditSplitColumns->value(), 6);
    EXPECT_EQ(options->MemoDisabledBooks->lines(), QStringList{"Old Book"});
    EXPECT_TRUE(options->imageFoldersChanged);
    EXPECT_EQ(File(), settingsFile);
    // Restored values reach the settings file only when saved.
    EXPECT_TRUE(Contains(ReadBytes(settingsFile), "NumberEditSplitColumns.Value=3\r\n"));
}

// The missing folder makes the save fail. The settings stay dirty, so a later save will try again.
TEST_F(MainSettingsTest, ReadOnlyFolderShowsTheSaveErrorAndStillApplies)
{
    main->LoadSettings(true);
    main->rsStorage->fileName = dir.filePath("missing/Vistaloom.ini").toStdString();
    options->NumberEditSplitColumns->setValue(9);
    main->AcceptOptions(true);
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text, "ERROR: settings could not be saved.");
    EXPECT_TRUE(main->settingsDirty);
}

// A failed save in a configure run shows one message box, although Accept and the close that
// follows both try to save.
TEST_F(MainSettingsTest, FailedSaveOfAConfigureRunIsReportedOnce)
{
    main->LoadSettings(true);
    main->configureMode = true;
    main->rsStorage->fileName = dir.filePath("missing/Vistaloom.ini").toStdString();
    options->NumberEditSplitColumns->setValue(9);
    // Accept closes the dialog, which ends a configure run: the close saves the still unsaved
    // settings again, and fails the same way.
    main->OptionsClosed(1);
    EXPECT_TRUE(main->closing);
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text, "ERROR: settings could not be saved.");
}

// The child makes its own fixture, so the file is made and opened by the unprivileged user and
// mode 0 really blocks reading.
TEST(MainSettingsUnreadable, UnreadableFileIsReportedAndNeverWrittenOver)
{
    // The whole window is made in the unprivileged child: root reads a mode-000 file.
    vl::test::RunAsUnprivilegedUser([] {
        MainSettingsFixture fixture;
        TMainForm& main = *fixture.main;
        const std::string file = fixture.File();
        const std::string before = "[Options.rsPropSaver]\r\nacNumberEditAutoAdvanceSeconds.Value=77\r\n";
        std::ofstream(file, std::ios::binary) << before;
        ASSERT_EQ(chmod(file.c_str(), 0), 0);

        // Loading shows one box that names the file and the reason, then runs the defaults (30
        // seconds, not the file's 77).
        main.LoadSettings(true);
        ASSERT_EQ(fixture.boxes.requests.size(), 1u);
        const std::string& text = fixture.boxes.requests[0].text;
        EXPECT_TRUE(Contains(text, file)) << text;
        EXPECT_TRUE(Contains(text, std::strerror(EACCES))) << text;
        EXPECT_EQ(fixture.options->acNumberEditAutoAdvanceSeconds->value(), 30); // the defaults run

        // Accept cannot save over it either, and says so as any failed save does.
        main.AcceptOptions(true);
        ASSERT_EQ(fixture.boxes.requests.size(), 2u);
        EXPECT_EQ(fixture.boxes.requests[1].text, "ERROR: settings could not be saved.");
        // Read access comes back only to compare the bytes, which must be the ones written before.
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
        EXPECT_EQ(ReadBytes(file), before);
    });
}

// The history starts with "Lunch". Choosing it again leaves the settings clean, while the new
// "Gym" marks them dirty.
TEST_F(MainSettingsTest, ChangedAwayHistoryMarksTheSettingsDirty)
{
    TQuickAwayForm away;
    options->MemoQuickAwayHistory->setLines({"Lunch"});
    for (const char* text : {"Lunch", "Gym"}) {
        main->settingsDirty = false;
        // AskAwayText blocks in the dialog's loop, so the text and the OK click are queued to run
        // inside it.
        QTimer::singleShot(0, &away, [&] {
            away.ComboBoxRecentAways->setEditText(text);
            away.ButtonOk->click();
        });
        // The result is 1 when OK ends the dialog.
        EXPECT_EQ(away.AskAwayText(), 1);
        EXPECT_EQ(main->settingsDirty, std::string(text) == "Gym") << text;
    }
}
