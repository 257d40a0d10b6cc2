// Program entry and start-up: the paths, the media folder, the single-instance guard, the form
// fonts, the start-up sequence, the About text and the two ways out.
#include "shell/mainform.h"

#include "dynamicquotes/script_host.h"
#include "platform/bound_child.h"
#include "platform/folder_watcher.h"
#include "platform/font_substitutes.h"
#include "platform/message_box.h"
#include "platform/message_box_qt.h"
#include "platform/process_setup.h"
#include "platform/program_file.h"
#include "platform/qt_strings.h"
#include "platform/single_instance.h"
#include "platform/x11_connection.h"
#include "screen/picture_ahead.h"
#include "screen/sbase_frame.h"
#include "shell/kiosk.h"
#include "shell/mainform_event_filter.h"
#include "shell/optionsform.h"
#include "shell/program_ending.h"
#include "shell/program_style.h"
#include "shell/quickawayform.h"
#include "shell/test_log.h"
#include "updatecheck/curl_downloader.h"
#include "updatecheck/zk_update_check.h"
#include "utility/zk_config_dir.h"
#include "utility/zk_files.h"
#include "utility/zk_files_qt.h"
#include "utility/zk_master_volume.h"
#include "utility/zk_placeholders.h"
#include "utility/zk_random.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

#ifndef VISTALOOM_VERSION
#define VISTALOOM_VERSION "0.0.0"
#endif

const char* const ProductName = "Vistaloom";
TMainForm* MainForm = nullptr;

namespace {

const char* const kMediaFolderName = "VlmMedia";
const char* const kMakerSite = "quazelworks.example";
const char* const kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Exceptions that escape an event handler are shown and the loop goes on.
class VistaloomApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            vl::ShowMessage(error.what(), vl::MessageKind::Error);
        } catch (...) {
            vl::ShowMessage(std::string(), vl::MessageKind::Error);
        }
        return false;
    }
};

// The program's message boxes; a test run also gets each text in its diagnostic log.
class ProgramMessageBoxes final : public vl::MessageBoxes
{
public:
    vl::MessageAnswer Show(const vl::MessageRequest& request) override
    {
        WriteTestLog("Message: " + vl::ToQString(request.text));
        return boxes_.Show(request);
    }

private:
    vl::QtMessageBoxes boxes_;
};

} // namespace

TMainForm::TMainForm(const QString& programPath, const QStringList& arguments, QWidget* owner)
    : QWidget(owner, Qt::Window), programFile(programPath), commandLine(arguments)
{
    setObjectName("MainForm");
    setMinimumSize(100, 100);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::black);
    setPalette(background);
    setMouseTracking(true);

    TimerWatchSSClose.setInterval(250);
    TimerStuff.setInterval(99999);
    TimerScreenAdvance.setInterval(99999);
    TimerFastFrameUpdate.setInterval(250);
    // No timer works once the program has begun to end: nothing is laid out, built or shown after
    // that, also not by a tick that was due when the loop was told to end.
    const auto untilEnding = [this](void (TMainForm::*tick)()) {
        return [this, tick] {
            if (!closing && !ProgramEnding::HasBegun())
                (this->*tick)();
        };
    };
    connect(&TimerWatchSSClose, &QTimer::timeout, this, untilEnding(&TMainForm::TimerWatchSSCloseTimer));
    connect(&TimerStuff, &QTimer::timeout, this, untilEnding(&TMainForm::TimerStuffTimer));
    connect(&TimerScreenAdvance, &QTimer::timeout, this, untilEnding(&TMainForm::TimerScreenAdvanceTimer));
    connect(&TimerFastFrameUpdate, &QTimer::timeout, this, untilEnding(&TMainForm::TimerFastFrameUpdateTimer));

    WynAppRunner = std::make_unique<TWynAppRunner>();
    WynAppRunner->SetRedirectStdio(true);
    WynAppRunner->SetWindowShowState(ShowWindow_Hidden);
    WynAppRunner->SetSleepTime(50);
    WynAppRunner->SetKillThreadOnExit(true);
    WynAppRunner->SetOnProcessLine([this](QObject* sender) { WynAppRunnerProcessLine(sender); });

    // A picture decoder's trouble (a JPEG 2000 decoder process that died or went past its limits)
    // is told on the worker that met it, and becomes a line of the debug log here.
    SetPictureProblemLog([this](const std::string& line) {
        QMetaObject::invokeMethod(
            this, [this, text = vl::ToQString(line)] { DebugLog(text); }, Qt::QueuedConnection);
    });

    OxygenDirectorySpy = std::make_unique<FolderWatcher>();
    OxygenDirectorySpy->SetWatchSubTree(true);
    OxygenDirectorySpy->SetOnChangeDirectory([this](const TDirectoryChangeRecord& change) {
        OxygenDirectorySpyChangeDirectory(OxygenDirectorySpy.get(), change);
    });

    if (!ResolvePaths()) {
        exitWithoutSaving = true;
        ExitProgram();
    }
}

TMainForm::~TMainForm()
{
    SetPictureProblemLog(nullptr);
    ShutDown();
    // The runner's worker may still hand over a line: it goes before the fields it writes.
    WynAppRunner.reset();
    if (eventFilter_)
        qApp->removeEventFilter(eventFilter_.get());
}

bool TMainForm::ResolvePaths()
{
    ZK_SetCurrentDirToProgramFolder();
    programFile = ZK_ExpandToLongPath(QFileInfo(programFile).absoluteFilePath());
    QString folder;
    ZK_SplitPath(programFile, folder, programName, programExt);
    exeFolder = folder + "/";
    if (programName.startsWith("ss"))
        programName = programName.mid(2);
    setWindowTitle(programName + " powered by " + kMakerSite);

    if (!FindMediaFolder())
        return false;

    std::string config;
    ZK_GetConfigDirectory(vl::ToStdString(exeFolder), config, true, ProductName,
                          std::string("Quazelworks/") + ProductName, portableConfig);
    configFolder = vl::ToQString(config);
    defaultImagesFolder = exeFolder + kMediaFolderName + "/DefaultImages";
    settingsFileName = programName + ".ini";
    // A failed seed is reported by the start-up's settings load: a later copy only hands over.
    settingsSeedFailed_ =
        !ZK_CopyDataFileToConfigDir(vl::ToStdString(exeFolder), vl::ToStdString(settingsFileName), config, true);
    SetUpSettingsFile();
    if (!portableConfig)
        ZK_WriteUpdaterRedirectFile(vl::ToStdString(programName), vl::ToStdString(exeFolder));
    return true;
}

bool TMainForm::FindMediaFolder()
{
    const std::string media = kMediaFolderName;
    QString lookedIn = exeFolder;
    if (ZK_FolderExists(vl::ToStdString(exeFolder) + media))
        return true;

    // A candidate from the registry or the program-files folder, taken when it holds the media.
    auto tryFolder = [&](std::string candidate) {
        ZK_LaunchFileReplaceEnvVars(candidate);
        lookedIn += ";" + vl::ToQString(candidate);
        if (!ZK_FolderExists(candidate + media))
            return false;
        exeFolder = vl::ToQString(candidate);
        return true;
    };
    auto tryUninstallKey = [&](const QString& name) {
        const std::string location =
            ZK_RegReadString(kUninstallKey + vl::ToStdString(name) + "_is1", "InstallLocation");
        return !location.empty() && tryFolder(location);
    };

    if (tryUninstallKey(programName))
        return true;
    if (tryUninstallKey(programName == ProductName ? QString("Vista Loom") : programName))
        return true;
    if (tryFolder("%ProgramFiles%/" + vl::ToStdString(programName) + "/"))
        return true;

    vl::ShowMessage("Error: Could not find the " + media + " subdirectory required by the Program (looked in " +
                    vl::ToStdString(lookedIn) + ").");
    return false;
}

void TMainForm::SeedRandom()
{
    ZK_SeedRandomFromTime();
}

void TMainForm::SetUpBookFolders()
{
    books.rootFolder = BookRootFolder();
    books.SetFolders("Books");
}

std::string TMainForm::BookRootFolder() const
{
    return vl::ToStdString(exeFolder) + kMediaFolderName;
}

void TMainForm::WynAppRunnerProcessLine(QObject*)
{
    AppendCapturedLine(capturedOutput, WynAppRunner->CurrentLine());
}

void TMainForm::StartUp()
{
    if (started || closing)
        return;
    started = true;
    InstallEventHooks();
    RemoveStaleTempFiles();
    SeedRandom();
    // The steps that may show a box or a dialog are followed by a look at closing: their message
    // loops may have run a way out, after which start-up takes nothing further.
    ParseCommandLine(true);
    if (closing)
        return;
    if (!windowedMode) {
        EnterDisplayMode();
        show();
        QCoreApplication::processEvents();
    }
    LoadSettings(true);
    if (closing)
        return;
    ParseCommandLine(false);
    if (closing)
        return;
    // The books and the pictures were begun beside the options dialog's construction; they are
    // taken here when the dialog holds the settings they were read for, else read here. Each
    // timing gives the reading itself and the main thread's share.
    using Clock = std::chrono::steady_clock;
    Clock::time_point stepStart = Clock::now();
    SetUpBookFolders();
    OptionsForm->books = &books;
    OptionsForm->ListBooksOnce();
    OptionsForm->LoadDisabledBooks();
    std::chrono::nanoseconds readTime{};
    const bool booksTaken = TakeStartUpBooks(readTime);
    if (booksTaken)
        OptionsForm->FillBookList();
    else
        OptionsForm->RescanBookDirectoryItemClick();
    OptionsForm->imageFoldersChanged = false;
    ApplyOptions();
    std::chrono::nanoseconds mainThreadTime = Clock::now() - stepStart;
    WriteTestLogTiming("books", booksTaken ? readTime : mainThreadTime);
    WriteTestLogTiming("books on the main thread", mainThreadTime);
    // The About text is filled when its page is first shown: its credits scan walks the whole
    // home folder, the media included.
    OptionsForm->TabSheet1->OnShow = [] {
        if (MainForm != nullptr && !MainForm->aboutTextFilled_) {
            MainForm->aboutTextFilled_ = true;
            MainForm->FillAboutText();
        }
    };
    EnterDisplayMode();
    if (closing)
        return;
    stayOnTop = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    stepStart = Clock::now();
    const bool scanTaken = TakeStartUpImageList(readTime);
    if (!scanTaken)
        RebuildImageList();
    mainThreadTime = Clock::now() - stepStart;
    WriteTestLogTiming("folder scan", scanTaken ? readTime : mainThreadTime);
    WriteTestLogTiming("folder scan on the main thread", mainThreadTime);
    ready = true;
    SetupFolderWatch();
    LogMonitors();
    RestartInputWatch();
    QCoreApplication::processEvents();
    if (closing)
        return;
    RequestRelayout();
    TimerStuff.setInterval(10);
    TimerStuff.start();
}

void TMainForm::RemoveStaleTempFiles()
{
    // Seconds after which an unlocked temporary file is surely no writer's any more: its writer
    // locks it at once and renames, removes or hands it on moments after it lets go.
    constexpr int kStaleSeconds = 10;
    ZK_RemoveStaleTempFiles(vl::ToStdString(configFolder), vl::ToStdString(settingsFileName) + kTempInfix,
                            kStaleSeconds);
    ZK_RemoveStaleTempFiles(vl::update::DownloadFolder(), "download-", kStaleSeconds);
    ZK_RemoveStaleTempFiles(vl::ToStdString(configFolder), kWritabilityProbePrefix, kStaleSeconds);
    const std::string redirect = ZK_UpdaterRedirectFile(vl::ToStdString(programName));
    ZK_RemoveStaleTempFiles(ZK_ExtractParentPath(redirect), ZK_ExtractFileName(redirect) + kTempInfix, kStaleSeconds);
}

void TMainForm::FillAboutText()
{
    QString text = QString("Vista Loom v") + VISTALOOM_VERSION;
    ZkConfigManager<ConfigEntry> credits;
    credits.SetFolders(vl::ToStdString(exeFolder));
    credits.SetIgnorePatterns("Builder|Distribution/Distribution|Internal|Junk");
    credits.SetFileMask("*credits*.txt", false, true);
    credits.markDuplicates = false;
    credits.Rescan(true);
    std::sort(credits.entries.begin(), credits.entries.end(),
              [](const ConfigEntry* a, const ConfigEntry* b) { return a->fullPath < b->fullPath; });
    for (const ConfigEntry* entry : credits.entries) {
        QString content;
        if (!ZK_LoadTextFileLines(content, vl::ToQString(entry->fullPath)))
            continue;
        // Blanks and control characters go at both ends.
        qsizetype begin = 0, end = content.size();
        while (begin < end && content[begin].unicode() <= 0x20)
            ++begin;
        while (end > begin && content[end - 1].unicode() <= 0x20)
            --end;
        if (begin == end)
            continue;
        text += "\r\n\r\n" + QString(80, QChar('-')) + "\r\n\r\n";
        text += vl::ToQString(entry->GetName()) + ":\r\n" + content.mid(begin, end - begin);
    }
    OptionsForm->MemoExtraAboutInfo->clear();
    OptionsForm->MemoExtraAboutInfo->setLinesText(text);
}

void TMainForm::ExitProgram()
{
    closing = true;
    close();
    // A close that the window system did not deliver (a preview whose host is gone, a window not
    // made yet) still takes the close path, and the loop ends whatever state the window is in.
    if (HandleClose())
        EndMessageLoop();
}

void TMainForm::ShutDown()
{
    if (shutDown || !started)
        return;
    shutDown = true;
    ProgramEnding::Begin();
    if (WynAppRunner && WynAppRunner->IsRunning())
        WynAppRunner->Stop();
    if (debugFrame != nullptr) {
        debugFrame->DetachFrame();
        delete debugFrame;
        debugFrame = nullptr;
    }
    LeaveDisplayMode();
    if (speakerMuted)
        DebugLog("Restoring the volume");
    RestoreVolume();
    // From here on nothing waits for a picture: queued decodes are dropped, those in progress
    // stop at their next check or are left to the end of the process.
    AbandonPictureWork();
    DebugLog("ShutDown");
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    closing = true;
    if (!HandleClose()) {
        event->ignore();
        return;
    }
    event->accept();
    EndMessageLoop();
}

bool TMainForm::HandleClose()
{
    if (closeHandled_)
        return true;
    bool canClose = true;
    FormCloseQuery(canClose);
    if (!canClose)
        return false;
    closeHandled_ = true;
    FormClose();
    return true;
}

void TMainForm::EndMessageLoop()
{
    // exit(), not quit(): quit() asks every window to close first and gives up when one refuses,
    // as an embedded preview does. exit() also ends a modal loop that start-up runs (the away
    // dialog). Before any loop runs there is nothing to end: the program entry sees closing.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void DestroyForms(std::unique_ptr<TMainForm>& main, std::unique_ptr<TOptionsForm>& options,
                  std::unique_ptr<TQuickAwayForm>& quickAway)
{
    if (options)
        options->books = nullptr;
    main.reset();
    MainForm = nullptr;
    quickAway.reset();
    QuickAwayForm = nullptr;
    options.reset();
    OptionsForm = nullptr;
}

void AdjustFormFontForDpi(QWidget* form, int dpi)
{
    if (form == nullptr)
        return;
    QFont font = form->font();
    font.setFamily("Microsoft Sans Serif");
    if (dpi != 96 && dpi > 40) {
        // The rule works on the size in points. A form designed in pixels (height -11) has the
        // point size that its pixels make at the design density of 96 (8 points).
        const int points = font.pointSize() > 0 ? font.pointSize() : FontSpec::MulDiv(font.pixelSize(), 72, 96);
        font.setPointSize(int(std::trunc(points * (96.0 / dpi) + 0.7)));
    }
    form->setFont(font);
}

void AdjustFormFontsForDpi()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const int dpi = screen ? int(screen->logicalDotsPerInchX()) : -1;
    AdjustFormFontForDpi(MainForm, dpi);
    AdjustFormFontForDpi(OptionsForm, dpi);
    AdjustFormFontForDpi(QuickAwayForm, dpi);
}

namespace {

int RunForms(const QStringList& arguments, SessionEndSignals& sessionSignals);
void UndoDisplayFromAnyThread();

// A later start that handed its command line over says so, so that a start from a terminal or a
// launcher that showed nothing of its own is not taken for one that failed.
void ReportHandOver(SingleInstanceGuard::HandedOver handedOver, const QString& programName, const QString& display)
{
    if (handedOver == SingleInstanceGuard::HandedOver::No)
        return;
    const QString where =
        display.isEmpty() ? QString() : QString(" on display %1").arg(SingleInstanceGuard::NormalDisplay(display));
    QString line =
        QString("%1: the copy already running%2 took this start's command line over").arg(programName, where);
    if (handedOver == SingleInstanceGuard::HandedOver::StillRunning)
        line += QString(", and was still busy with it after %1 seconds; this start ends without waiting longer")
                    .arg(SingleInstanceGuard::kHandlerTimeMs / 1000);
    if (handedOver == SingleInstanceGuard::HandedOver::NoAnswer)
        line = QString("%1: the copy already running%2 did not answer within %3 seconds; this start ends without a "
                       "show of its own, and its command line runs there at most once")
                   .arg(programName, where)
                   .arg((SingleInstanceGuard::kLockTimeMs + SingleInstanceGuard::kHandlerTimeMs) / 1000);
    std::fprintf(stderr, "%s.\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

[[noreturn]] void RunProgram(int argc, char** argv)
{
    VistaloomApplication app(argc, argv);
    // The application title; message boxes carry it.
    QApplication::setApplicationName("Vista Loom");
    QApplication::setQuitOnLastWindowClosed(false);
    vl::InstallFontSubstitutes();
    ProgramMessageBoxes messageBoxes;
    vl::InstallMessageBoxes(&messageBoxes);
    ProgramEnding ending;
    SetEmergencyUndo(&UndoDisplayFromAnyThread);
    SessionEndSignals sessionSignals;

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    int status = 0;
    try {
        status = RunForms(arguments, sessionSignals);
    } catch (const std::exception& error) {
        vl::ShowMessage(error.what(), vl::MessageKind::Error);
    } catch (...) {
        vl::ShowMessage(std::string(), vl::MessageKind::Error);
    }
    vl::InstallMessageBoxes(nullptr);
    // The forms are gone: the display was undone, the settings saved and the single-instance
    // guard released. The application object is left to the end of the process, as are the
    // picture workers, which may still be inside a decode that the application's teardown or
    // the static destructors would pull away from under them.
    EndProcess(status);
}

// The three forms live until the message loop ends. The main window goes first: its shut-down
// still reads the options.
struct Forms
{
    std::unique_ptr<TOptionsForm> options;
    std::unique_ptr<TQuickAwayForm> quickAway;
    std::unique_ptr<TMainForm> main;
    ~Forms()
    {
        if (main)
            main->LeavePicturesToProcessEnd(); // EndProcess follows
        DestroyForms(main, options, quickAway);
    }
};

// A line of the diagnostic log from any thread, also from an exit handler: the C library only.
void WriteTestLogFromAnyThread(const char* line)
{
    const char* log = std::getenv("VISTALOOM_DEBUG_LOG");
    if (log == nullptr)
        return;
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char text[1024];
    const int length = std::snprintf(text, sizeof text, "%s\n", line);
    if (length > 0) {
        [[maybe_unused]] const ssize_t written = write(fd, text, std::min(std::size_t(length), sizeof text - 1));
    }
    close(fd);
}

// What any thread may undo: the volume, the key locks and the process groups of a script's
// programs (a child ends by its death signal, the programs it started only with its group). Every
// way out that the main thread takes has undone them already; this serves the others (a stuck
// main thread after a session signal, exit() when the X server goes away), and only the C library
// is used, since the program's statics may be gone by then.
void UndoDisplayFromAnyThread()
{
    KillBoundChildGroups();
    if (ZK_UnmuteIfMuted())
        WriteTestLogFromAnyThread("Restoring the volume on the way out");
    KioskReleaseFromAnyThread();
}

int RunForms(const QStringList& arguments, SessionEndSignals& sessionSignals)
{
    // A session end may come while the main window is still being made (the box of a missing
    // media folder): it ends that box's loop, and the construction's way out follows.
    QObject::connect(&sessionSignals, &SessionEndSignals::SessionEnding, qApp, [] {
        if (MainForm != nullptr) {
            MainForm->SessionEnding();
            return;
        }
        ProgramEnding::Begin();
        WriteTestLog("Session ending");
        QCoreApplication::exit(0);
    });
    InstallProgramStyle();
    Forms forms;
    forms.main = std::make_unique<TMainForm>(vl::ToQString(vl::ProgramFilePath()), arguments);
    TMainForm* mainForm = MainForm = forms.main.get();
    if (mainForm->closing)
        return 0;
    // Beside the construction of the other forms; a later copy gives it up when it hands over.
    mainForm->BeginStartUpReading();
    forms.options = std::make_unique<TOptionsForm>();
    OptionsForm = forms.options.get();
    forms.quickAway = std::make_unique<TQuickAwayForm>();
    QuickAwayForm = forms.quickAway.get();

    // One copy per user and display: a start on another display runs a show of its own there.
    const QString display = QString::fromLocal8Bit(vl::QtX11DisplayName());
    mainForm->OneInstance = std::make_unique<SingleInstanceGuard>(
        SingleInstanceGuard::Key(QFileInfo(mainForm->programFile).fileName(), display));
    WriteTestLog("Looking for a running copy");
    // A session signal ends the wait for the running copy at once.
    if (!mainForm->OneInstance->Init(arguments, &SessionEndSignals::Pending) ||
        !mainForm->OneInstance->IsFirstInstance()) {
        ReportHandOver(mainForm->OneInstance->handedOver(), mainForm->programName, display);
        // A start that neither ran a show nor saw its command line taken over did not do its job.
        return mainForm->OneInstance->handedOver() == SingleInstanceGuard::HandedOver::NoAnswer ? 1 : 0;
    }
    QObject::connect(mainForm->OneInstance.get(), &SingleInstanceGuard::InstanceStarted, mainForm,
                     &TMainForm::OneInstanceInstanceStarted);
    // Copies on other displays share the mixer, and with it the mute, in the guard's folder; a
    // copy that was killed while it held the sound muted left its volume behind, which comes back
    // now.
    if (const QString folder = mainForm->OneInstance->Folder(); !folder.isEmpty())
        ZK_ShareMute(vl::ToStdString(folder + "/vistaloom-mute"), &WriteTestLogFromAnyThread);
    ZK_GiveBackAbandonedMute();
    AdjustFormFontsForDpi();
    if (SessionEndSignals::Pending())
        mainForm->SessionEnding();
    mainForm->StartUp();
    if (mainForm->closing)
        return 0;
    if (mainForm->configureMode) {
        mainForm->hide();
        mainForm->ShowOptions(false);
    } else {
        mainForm->show();
    }
    if (mainForm->closing)
        return 0;
    WriteTestLog("Message loop");
    return QApplication::exec();
}

} // namespace

void VistaloomMain(int argc, char** argv)
{
    EnsureStandardDescriptors();
    // Before anything that takes time (the application object connects to the X server): a
    // session end at any moment of start-up takes the ending path, not the signal's default
    // action.
    InstallSessionEndHandlers();
    ReturnLargeBlocksToSystem();
    RunProgram(argc, argv);
}
