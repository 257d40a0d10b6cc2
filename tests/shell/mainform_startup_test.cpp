// The main window with its real options and quick away dialogs, in a program folder of its own:
// start-up's book, image and About set-up, the commands of a later start, the close paths and the
// settings file, the captured-program stop at shut-down, and the image list, custom texts and
// muting read from the options.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QListWidget>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "shell/startup_settings.h"
#include "tests/shell/main_forms_fixture.h"
#include "tests/shell/options_fakes.h"
#include "utility/zk_files.h"
#include "utility/zk_master_volume.h"

#include <unistd.h>

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FakeVolume : public ZkVolumeBackend
{
public:
    FakeVolume() { ZK_SetMasterVolumeBackend(this); }
    ~FakeVolume() override { ZK_SetMasterVolumeBackend(nullptr); }
    std::optional<float> ReadVolume() override { return volume; }
    bool WriteVolume(float value) override
    {
        volume = value;
        return true;
    }
    float volume = 0.6f;
};

// Sample media: two pictures, one book (and a readme that is not one), and credits files.
class MainFormStartUpTest : public MainFormsFixture
{
protected:
    MainFormStartUpTest()
    {
        folder.Write("VlmMedia/DefaultImages/b.png", "");
        folder.Write("VlmMedia/DefaultImages/a.jpg", "");
        folder.Write("VlmMedia/DefaultImages/notes.doc", "");
        folder.Write("VlmMedia/Books/sayings.txt", "First saying\nSecond saying\n");
        folder.Write("VlmMedia/Books/readme.txt", "not a book\n");
        folder.Write("zz/more_credits.txt", "  Thanks to B\n\n");
        folder.Write("credits.txt", "Thanks to A\r\nand friends\r\n");
        folder.Write("blank_credits.txt", " \t\r\n \r\n");
        folder.Write("Junk/old_credits.txt", "Thanks to nobody\n");
        MakeForms({"/window"});
        options->dialogs = &dialogs;
    }

    std::string SettingsFile() const { return folder / "Documents/Quazelworks/Vistaloom/Vistaloom.ini"; }

    ScriptedDialogs dialogs;
};

} // namespace

TEST_F(MainFormStartUpTest, StartUpSetsUpBooksImagesAboutTextAndTimers)
{
    main->StartUp();
    ASSERT_FALSE(main->closing);

    EXPECT_EQ(main->books.rootFolder, folder / "VlmMedia");
    ASSERT_EQ(main->books.entries.size(), 1u); // readme.txt is no book
    EXPECT_EQ(main->books.totalQuotes, 2);
    EXPECT_EQ(options->books, &main->books);
    EXPECT_EQ(options->CheckListBoxBooks->count(), 1);
    EXPECT_FALSE(options->imageFoldersChanged);

    ASSERT_EQ(main->defaultImages.entries.size(), 2u);
    EXPECT_EQ(main->defaultImages.entries[0]->fullPath, folder / "VlmMedia/DefaultImages/a.jpg");
    EXPECT_EQ(main->defaultImages.entries[1]->fullPath, folder / "VlmMedia/DefaultImages/b.png");

    // The About text is filled when its page is first shown: credits in ascending order of their
    // paths, blank ones and those under Junk left out.
    EXPECT_TRUE(options->MemoExtraAboutInfo->toPlainText().isEmpty());
    options->OptionTreePageControl->SetActivePage(options->TabSheet1);
    options->show();
    const QString about = options->MemoExtraAboutInfo->toPlainText();
    options->hide();
    const QString rule = QString(80, '-');
    EXPECT_TRUE(about.startsWith("Vista Loom v")) << about.toStdString();
    EXPECT_EQ(about.count(rule), 2) << about.toStdString();
    const auto first = about.indexOf("Thanks to A\nand friends");
    const auto second = about.indexOf(":\nThanks to B");
    EXPECT_GT(first, about.indexOf(rule));
    EXPECT_GT(second, first);
    EXPECT_FALSE(about.contains("nobody"));
    EXPECT_FALSE(about.endsWith('\n'));

    // The options' design values are in force: a 30-second advance and a 3 x 3 grid.
    EXPECT_TRUE(main->TimerScreenAdvance.isActive());
    EXPECT_EQ(main->TimerScreenAdvance.interval(), 30000);
    EXPECT_TRUE(main->splitMonitors);
    EXPECT_EQ(main->splitColumns, 3);
    options->NumberEditSplitColumns->setValue(5);
    options->acNumberEditAutoAdvanceSeconds->setValue(0);
    main->ApplyOptions();
    EXPECT_EQ(main->splitColumns, 5);
    EXPECT_FALSE(main->TimerScreenAdvance.isActive());
    EXPECT_TRUE(main->TimerStuff.isActive());
    EXPECT_TRUE(main->relayoutPending);
    EXPECT_TRUE(boxes.requests.empty());
}

TEST_F(MainFormStartUpTest, StartUpRemovesTheTemporaryFilesThatAKillLeftBehind)
{
    vl::test::ScopedEnv cache{"XDG_CACHE_HOME", folder / "cache"};
    const std::string config = "Documents/Quazelworks/Vistaloom/";
    const std::string redirect = "data/Quazelworks/RaDirarov/RedirectFiles/";
    const auto aMinuteAgo = [](const std::string& path) {
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
        return path;
    };
    // Left by a kill during a save, a download, the settings folder's writability probe and the
    // updater redirect file's write: nobody holds them any more.
    const std::string leftovers[] = {
        aMinuteAgo(folder.Write(config + "Vistaloom.ini.tmp-AbC123", "[Options.rs")),
        aMinuteAgo(folder.Write("cache/Quazelworks/download-XyZ789", "Program_Ver")),
        aMinuteAgo(folder.Write(config + "testing_configdir_writability.dat.Qw3rTy", "")),
        aMinuteAgo(folder.Write(redirect + "Vistaloom.qzupdateredirect.tmp-As5dFg", "/opt/Vista")),
    };
    // Other copies' writes under way hold their files locked.
    std::vector<std::string> busy;
    std::vector<int> busyFds;
    for (const std::string& prefix : {config + "Vistaloom.ini.tmp-", config + "testing_configdir_writability.dat.",
                                      redirect + "Vistaloom.qzupdateredirect.tmp-"}) {
        busy.push_back(folder / prefix);
        busyFds.push_back(ZK_CreateTempFile(busy.back()));
        ASSERT_GE(busyFds.back(), 0) << prefix;
        aMinuteAgo(busy.back());
    }
    // One only just made may not be locked yet; other names are not ours.
    const std::string fresh = folder.Write(config + "Vistaloom.ini.tmp-Fre5h1", "");
    const std::string others[] = {aMinuteAgo(folder.Write(config + "Other.ini.tmp-AbC123", "")),
                                  aMinuteAgo(folder.Write(config + "Vistaloom.ini.backup", "")),
                                  aMinuteAgo(folder.Write(config + "Vistaloom.ini.tmp-AbC123.old", "")),
                                  aMinuteAgo(folder.Write(redirect + "Other.qzupdateredirect.tmp-AbC123", "")),
                                  aMinuteAgo(folder.Write(redirect + "Vistaloom.qzupdateredirect", "/opt/Vistaloom"))};

    main->StartUp();
    for (const std::string& leftover : leftovers)
        EXPECT_FALSE(std::filesystem::exists(leftover)) << leftover;
    for (const std::string& held : busy)
        EXPECT_TRUE(std::filesystem::exists(held)) << held;
    EXPECT_TRUE(std::filesystem::exists(fresh));
    for (const std::string& other : others)
        EXPECT_TRUE(std::filesystem::exists(other)) << other;
    for (int fd : busyFds)
        close(fd);
}

TEST_F(MainFormStartUpTest, LaterStartCommandsRefreshBooksImagesAndTheAwayState)
{
    main->StartUp();
    folder.Write("VlmMedia/DefaultImages/c.gif", "");
    folder.Write("VlmMedia/Books/sayings.txt", "First saying\nSecond saying\nThird saying\n");
    main->quotesChanged = main->imagesChanged = true;
    main->OneInstanceInstanceStarted({"/REFRESH", "/awayon", "/away", "Gone fishing"});
    // The pictures are scanned beside the hand-over; the screen that follows at once takes them.
    main->ApplyFolderChanges();
    EXPECT_EQ(main->defaultImages.entries.size(), 3u);
    EXPECT_EQ(main->books.totalQuotes, 3);
    EXPECT_FALSE(main->quotesChanged);
    EXPECT_FALSE(main->imagesChanged);
    EXPECT_TRUE(options->acCheckGroupBoxCustomOveride->isChecked());
    EXPECT_EQ(main->awayText, "Gone fishing");
    EXPECT_TRUE(main->TimerScreenAdvance.isActive());
    EXPECT_EQ(main->TimerScreenAdvance.interval(), 5);

    main->OneInstanceInstanceStarted({"/awayoff"});
    EXPECT_FALSE(options->acCheckGroupBoxCustomOveride->isChecked());
    EXPECT_TRUE(main->awayText.isEmpty());
}

TEST_F(MainFormStartUpTest, ClosePathsWriteDirtySettingsIntoTheSettingsFile)
{
    main->LoadSettings(true); // the first start writes the whole file
    ASSERT_NE(ReadBytes(SettingsFile()).find("acNumberEditAutoAdvanceSeconds.Value=30\r\n"), std::string::npos);
    struct Case
    {
        int seconds;
        bool dirty;
        bool withoutSaving;
        bool closeRequest; // else ExitProgram
        int inFile;
    };
    for (const Case& c : {Case{45, true, false, true, 45}, Case{50, true, true, false, 45},
                          Case{55, false, false, true, 45}, Case{60, true, false, false, 60}}) {
        MakeMainForm({"/window"});
        options->acNumberEditAutoAdvanceSeconds->setValue(c.seconds);
        main->settingsDirty = c.dirty;
        main->exitWithoutSaving = c.withoutSaving;
        if (c.closeRequest) {
            main->CloseRequest(1024, 98, 97); // other parameters do nothing
            EXPECT_FALSE(main->closing);
            main->CloseRequest(1024, 98, 99);
        } else {
            main->ExitProgram();
        }
        EXPECT_TRUE(main->closing);
        const std::string expected = "acNumberEditAutoAdvanceSeconds.Value=" + std::to_string(c.inFile) + "\r\n";
        EXPECT_NE(ReadBytes(SettingsFile()).find(expected), std::string::npos) << c.seconds;
        EXPECT_EQ(main->settingsDirty, c.dirty && c.withoutSaving) << c.seconds;
    }
}

TEST_F(MainFormStartUpTest, ShutDownStopsACapturedProgramAndOutputLinesAreJoined)
{
    main->StartUp();
    ASSERT_TRUE(main->WynAppRunner->Run(R"(printf "\na\r\n\r\nb\n")"));
    EXPECT_EQ(main->capturedOutput, "a\n\nb");

    ASSERT_TRUE(main->WynAppRunner->Run("sleep 30", true));
    EXPECT_TRUE(main->WynAppRunner->IsRunning());
    QElapsedTimer clock;
    clock.start();
    main->ExitProgram();
    EXPECT_TRUE(main->shutDown);
    EXPECT_FALSE(main->WynAppRunner->IsRunning());
    EXPECT_LT(clock.elapsed(), 15000); // long before the program's own end, also on a busy machine
}

TEST_F(MainFormStartUpTest, AKeyEndsTheShowWhileADynamicQuoteWaitsForItsProgram)
{
    main->StartUp();
    BookStore* store = nullptr;
    ConfigEntryBook* book = nullptr;
    std::string text = "$$$appcap echo %appdir%;;;%lastappcap%";
    main->ProcessMetaQuote(text, store, book, nullptr);
    EXPECT_EQ(text, folder.Path() + "/");

    // A program that never ends: timers keep running while the quote waits for it, and Esc ends
    // the show, its program and the wait.
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++ticks != 3)
            return;
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(main.get(), &escape);
    });
    ticker.start();
    text = "$$$appcap sleep 1000;;;$$$createdir " + folder / "after" + ";;;shown";
    main->ProcessMetaQuote(text, store, book, nullptr);
    EXPECT_GE(ticks, 3);
    EXPECT_TRUE(main->closing);
    EXPECT_EQ(text, "");
    EXPECT_FALSE(main->WynAppRunner->IsRunning());
    EXPECT_FALSE(std::filesystem::exists(folder / "after"));

    // Nothing starts any more.
    text = "$$$appcap echo late;;;%lastappcap%";
    main->ProcessMetaQuote(text, store, book, nullptr);
    EXPECT_EQ(text, "");
}

TEST_F(MainFormStartUpTest, ImageListFollowsTheFolderOptions)
{
    folder.Write("extra/x.bmp", "");
    folder.Write("VlmMedia/DefaultImages/Skip/d.png", "");
    struct Case
    {
        int folderChoice;
        bool additional;
        bool ignoreGroup;
        QStringList ignore;
        int found;
    };
    const QStringList extraFolders{"", Q(folder / "extra"), "\\\\server\\pictures"};
    for (const Case& c : {Case{0, false, false, {}, 3}, Case{0, true, false, {}, 4}, Case{4, false, false, {}, 1},
                          Case{0, false, true, {"Skip"}, 2}, Case{0, false, true, {}, 3}}) {
        options->ComboBoxImageCellImageDir->setCurrentIndex(c.folderChoice);
        options->CheckGroupBoxAdditionalDefaultDirectories->setChecked(c.additional);
        options->MemoAdditionalDefaultDirectories->setLines(extraFolders);
        options->CheckGroupBoxIgnoreImagePatterns->setChecked(c.ignoreGroup);
        options->MemoIgnoreImagePatterns->setLines(c.ignore);
        EXPECT_EQ(main->RebuildImageList(), c.found) << c.folderChoice << c.additional;
    }
}

// Start-up reads the settings that choose the books and the pictures before the options dialog
// exists; what it reads must be what the dialog holds once it has loaded the same file.
TEST_F(MainFormStartUpTest, SettingsReadAheadAreThoseTheOptionsHoldAfterLoading)
{
    const std::string folders =
        "text:\"" + folder / "more" + "$0D$0A//" + folder / "off" + "$0D$0A$0D$0A\\\\net$0D$0A\"";
    const std::string cases[] = {
        "", // no settings file: the design values
        "[Options.rsPropSaver]\r\n",
        "[Options.rsPropSaver]\r\nEditBookDir.Text=\"" + folder / "shelf" +
            "|\\Other\"\r\n"
            "MemoDisabledBooks.Lines=text:\"Two$0D$0AThree$0DTwo$0A$0D$0AFour$0D$0A\"\r\n"
            "ComboBoxImageCellImageDir.ItemIndex=4\r\n"
            "CheckGroupBoxAdditionalDefaultDirectories.Checked=\"False\"\r\n"
            "MemoAdditionalDefaultDirectories.Lines=" +
            folders +
            "\r\n"
            "CheckGroupBoxIgnoreImagePatterns.Checked=\"True\"\r\n"
            "MemoIgnoreImagePatterns.Lines=text:\"Skip$0D$0A\"\r\n",
        // Values that cannot be read leave the design values.
        "[Options.rsPropSaver]\r\nComboBoxImageCellImageDir.ItemIndex=four\r\n"
        "CheckGroupBoxIgnoreImagePatterns.Checked=\"Maybe\"\r\nEditBookDir.Text=7\r\n",
        "[Options.rsPropSaver]\r\nEditBookDir.Text=\r\nMemoIgnoreImagePatterns.Lines=\r\n"
        "CheckGroupBoxAdditionalDefaultDirectories.Checked=\"True\"\r\nMemoAdditionalDefaultDirectories.Lines=" +
            folders + "\r\n",
    };
    for (const std::string& file : cases) {
        SCOPED_TRACE(file);
        std::filesystem::remove(SettingsFile());
        if (!file.empty())
            folder.Write("Documents/Quazelworks/Vistaloom/Vistaloom.ini", file);
        const StartUpSettings read = ReadStartUpSettings(SettingsFile());
        MakeForms({"/window"});
        main->LoadSettings(true);
        EXPECT_EQ(ZkBookManager::NormalizedFolderList(read.bookFolders.toStdString()),
                  ZkBookManager::NormalizedFolderList(options->EditBookDir->text().toStdString()));
        EXPECT_EQ(read.disabledBooks, options->MemoDisabledBooks->lines());
        const ImageListFolders ahead = ImageListFoldersFor(read.images, main->defaultImagesFolder);
        const ImageListFolders held = ImageListFoldersFor(ImageFolderOptionsOf(*options), main->defaultImagesFolder);
        EXPECT_EQ(ahead.folders, held.folders);
        EXPECT_EQ(ahead.ignore, held.ignore);
    }
}

// The books and pictures read ahead count only where the options end up with the settings they
// were read for; otherwise start-up reads them again for what the options hold.
TEST_F(MainFormStartUpTest, BooksAndPicturesReadAheadCountOnlyForTheSettingsTheOptionsHold)
{
    folder.Write("shelf/one.txt", "QzQuoteFile|One\nOne quote\n");
    folder.Write("shelf/two.txt", "QzQuoteFile|Two\nFirst of two\nSecond of two\n");
    folder.Write("more/m.jpg", "");
    const std::string chosen = "[Options.rsPropSaver]\r\nEditBookDir.Text=\"" + folder / "shelf" +
                               "\"\r\nMemoDisabledBooks.Lines=text:\"Two$0D$0A\"\r\n"
                               "MemoAdditionalDefaultDirectories.Lines=text:\"" +
                               folder / "more" + "$0D$0A\"\r\n";
    for (const bool changedMeanwhile : {false, true}) {
        SCOPED_TRACE(changedMeanwhile ? "settings changed after the reading began" : "the same settings");
        folder.Write("Documents/Quazelworks/Vistaloom/Vistaloom.ini", chosen);
        MakeFormsReadingAhead({"/window"});
        if (changedMeanwhile) // the design values: the media folder's books and pictures only
            folder.Write("Documents/Quazelworks/Vistaloom/Vistaloom.ini", "[Options.rsPropSaver]\r\n");
        main->StartUp();
        ASSERT_FALSE(main->closing);
        std::vector<std::string> titles;
        for (ConfigEntryBook* book : main->books.entries)
            titles.push_back(book->store.GetTitle() + (book->store.enabled ? "" : " (disabled)"));
        if (changedMeanwhile) {
            EXPECT_EQ(titles, (std::vector<std::string>{"sayings.txt"}));
            EXPECT_EQ(main->books.totalQuotes, 2);
            EXPECT_EQ(main->defaultImages.entries.size(), 2u);
        } else {
            EXPECT_EQ(titles, (std::vector<std::string>{"One", "Two (disabled)"}));
            EXPECT_EQ(main->books.totalQuotes, 1);
            ASSERT_EQ(main->defaultImages.entries.size(), 3u);
            EXPECT_EQ(main->defaultImages.entries[2]->fullPath, folder / "more/m.jpg");
        }
        EXPECT_EQ(options->CheckListBoxBooks->count(), int(titles.size()));
        EXPECT_EQ(options->books, &main->books);
    }
}

TEST_F(MainFormStartUpTest, CustomTextsSkipCommentsAndDecodeEscapes)
{
    options->MemoCustomTexts->setLines({"%H:%M", "", "/comment", "\\tcomment", "Line\\nTwo"});
    main->LoadCustomTexts();
    EXPECT_EQ(main->customTexts, (std::vector<std::string>{"%H:%M", "Line\r\nTwo"}));
    EXPECT_EQ(main->customTextOrder.count, 2);
    options->MemoCustomTexts->setLines({});
    main->LoadCustomTexts();
    EXPECT_EQ(main->customTextOrder.count, 0);
}

TEST_F(MainFormStartUpTest, FullScreenMutesOnceAndRestoresWhateverTheOptionSaysLater)
{
    FakeVolume volume;
    options->CheckBoxMuteSpeakerOnFullScreen->setChecked(true);
    main->windowedMode = true;
    main->MuteForFullScreen();
    EXPECT_FALSE(main->speakerMuted);
    main->windowedMode = false;
    main->MuteForFullScreen();
    EXPECT_TRUE(main->speakerMuted);
    EXPECT_EQ(volume.volume, 0.0f);
    options->CheckBoxMuteSpeakerOnFullScreen->setChecked(false);
    main->RestoreVolume();
    EXPECT_FALSE(main->speakerMuted);
    EXPECT_FLOAT_EQ(volume.volume, 0.6f);
}

TEST_F(MainFormStartUpTest, ACopyStartedWhileAnotherHeldTheSoundMutedGivesBackOnlyWhatItChanged)
{
    options->CheckBoxMuteSpeakerOnFullScreen->setChecked(true);
    main->windowedMode = false;
    for (const bool otherEndsFirst : {true, false}) {
        FakeVolume volume;
        ZkMasterVolumeControl otherCopy(volume); // a copy that muted the same mixer before this one ran
        otherCopy.MuteSpeakers(true);
        main->MuteForFullScreen();
        EXPECT_TRUE(main->speakerMuted);
        if (otherEndsFirst)
            otherCopy.MuteSpeakers(false);
        main->RestoreVolume();
        EXPECT_FLOAT_EQ(volume.volume, otherEndsFirst ? 0.6f : 0.0f) << otherEndsFirst;
        if (!otherEndsFirst)
            otherCopy.MuteSpeakers(false);
        EXPECT_FLOAT_EQ(volume.volume, 0.6f) << otherEndsFirst;
    }
}

TEST_F(MainFormStartUpTest, KeyTableActsOnTheShow)
{
    main->StartUp();
    ASSERT_FALSE(main->closing);
    main->TimerStuff.stop();
    const auto press = [this](int code) {
        int key = code;
        main->FormKeyDown(key, Qt::NoModifier);
        EXPECT_EQ(key, 0) << code; // no key reaches a child control
    };

    // N advances at once: the advance timer fires in 5 ms.
    main->TimerScreenAdvance.stop();
    press(78);
    EXPECT_TRUE(main->TimerScreenAdvance.isActive());
    EXPECT_EQ(main->TimerScreenAdvance.interval(), 5);

    // Space advances too once the input is armed, in a window whatever the wake-on-key option says.
    main->TimerScreenAdvance.stop();
    main->inputArmed = true;
    press(32);
    EXPECT_EQ(main->TimerScreenAdvance.interval(), 5);
    EXPECT_TRUE(main->TimerScreenAdvance.isActive());

    // D toggles the file-name captions, M asks for a new layout.
    const bool captions = options->CheckBoxFilenameImageDebug->isChecked();
    press(68);
    EXPECT_NE(options->CheckBoxFilenameImageDebug->isChecked(), captions);
    main->relayoutPending = false;
    press(77);
    EXPECT_TRUE(main->relayoutPending);

    // In a window input does not wake: another key leaves the show running; Esc ends it.
    press('X');
    EXPECT_FALSE(main->closing);
    press(27);
    EXPECT_TRUE(main->closing);
}
