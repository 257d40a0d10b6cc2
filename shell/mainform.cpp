// Program entry and start-up: the paths, the media folder, the single-instance guard, the form
// fonts, the start-up sequence, the About text and the two ways out.
#include "shell/mainform.h"

#include "platform/process_setup.h"
#include "platform/single_instance.h"
#include "screen/sbase_frame.h"
#include "shell/kiosk.h"
#include "shell/mainform_event_filter.h"
#include "shell/options_access.h"
#include "shell/pending_helpers.h"
#include "updatecheck/zk_update_check.h"
#include "utility/zk_random.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>

#include <cmath>
#include <exception>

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
            pending::ShowMessage(QString::fromUtf8(error.what()));
        } catch (...) {
            pending::ShowMessage(QString());
        }
        return false;
    }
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
    connect(&TimerWatchSSClose, &QTimer::timeout, this, &TMainForm::TimerWatchSSCloseTimer);
    connect(&TimerStuff, &QTimer::timeout, this, &TMainForm::TimerStuffTimer);
    connect(&TimerScreenAdvance, &QTimer::timeout, this, &TMainForm::TimerScreenAdvanceTimer);
    connect(&TimerFastFrameUpdate, &QTimer::timeout, this, &TMainForm::TimerFastFrameUpdateTimer);

    if (!ResolvePaths()) {
        exitWithoutSaving = true;
        ExitProgram();
    }
}

TMainForm::~TMainForm()
{
    ShutDown();
    if (eventFilter_)
        qApp->removeEventFilter(eventFilter_.get());
}

bool TMainForm::ResolvePaths()
{
    const QFileInfo program(programFile);
    exeFolder = program.absolutePath() + "/";
    QDir::setCurrent(exeFolder);
    programFile = program.absoluteFilePath();
    programName = program.completeBaseName();
    programExt = program.suffix();
    if (programName.startsWith("ss"))
        programName = programName.mid(2);
    setWindowTitle(programName + " powered by " + kMakerSite);

    if (!FindMediaFolder())
        return false;

    pending::ZK_GetConfigDirectory(exeFolder, configFolder, true, ProductName,
                                   QString("Quazelworks\\") + ProductName, portableConfig);
    defaultImagesFolder = exeFolder + kMediaFolderName + "/DefaultImages";
    settingsFileName = programName + ".ini";
    pending::ZK_CopyDataFileToConfigDir(exeFolder, settingsFileName, configFolder, true);
    SetUpSettingsFile();
    if (!portableConfig)
        ZK_WriteUpdaterRedirectFile(programName.toStdString(), exeFolder.toStdString());
    return true;
}

bool TMainForm::FindMediaFolder()
{
    QString lookedIn = exeFolder;
    if (pending::ZK_FolderExists(exeFolder + kMediaFolderName))
        return true;

    // A candidate from the registry or the program-files folder, taken when it holds the media.
    auto tryFolder = [&](QString folder) {
        pending::ZK_LaunchFileReplaceEnvVars(folder);
        lookedIn += ";" + folder;
        if (pending::ZK_FolderExists(folder + kMediaFolderName)) {
            exeFolder = folder;
            return true;
        }
        return false;
    };
    auto tryUninstallKey = [&](const QString& name) {
        const QString location =
            pending::ZK_RegReadString(kUninstallKey + name + "_is1", "InstallLocation");
        return !location.isEmpty() && tryFolder(location);
    };

    if (tryUninstallKey(programName))
        return true;
    if (tryUninstallKey(programName == ProductName ? QString("Vista Loom") : programName))
        return true;
    if (tryFolder("%ProgramFiles%/" + programName + "/"))
        return true;

    pending::ShowMessage(QString("Error: Could not find the ") + kMediaFolderName
                         + " subdirectory required by the Program (looked in " + lookedIn + ").");
    return false;
}

void TMainForm::SeedRandom()
{
    ZK_SeedRandomFromTime();
}

void TMainForm::SetUpBookFolders()
{
    // The book manager arrives with the collections; its root and folder list are set here.
}

void TMainForm::StartUp()
{
    if (started || closing)
        return;
    started = true;
    InstallEventHooks();
    SeedRandom();
    ParseCommandLine(true);
    if (!windowedMode) {
        EnterDisplayMode();
        show();
        QCoreApplication::processEvents();
    }
    LoadSettings(true);
    ParseCommandLine(false);
    SetUpBookFolders();
    PrepareOptionsBooks();
    ApplyOptions();
    FillAboutText();
    EnterDisplayMode();
    stayOnTop = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    RebuildImageList();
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

void TMainForm::FillAboutText()
{
    QString text = QString("Vista Loom v") + VISTALOOM_VERSION;
    const QStringList files = pending::FindFilesRecursive(
        exeFolder, "*credits*.txt",
        {"Builder", "Distribution/Distribution", "Internal", "Junk"});
    for (const QString& path : files) {
        QString content;
        if (!pending::ZK_LoadTextFileLines(content, path))
            continue;
        // Blanks and control characters go at both ends.
        qsizetype begin = 0, end = content.size();
        while (begin < end && content[begin].unicode() <= 0x20)
            ++begin;
        while (end > begin && content[end - 1].unicode() <= 0x20)
            --end;
        content = content.mid(begin, end - begin);
        if (content.isEmpty())
            continue;
        content.replace("\n", "\r\n");
        text += "\r\n\r\n" + QString(80, QChar('-')) + "\r\n\r\n";
        text += QDir(exeFolder).relativeFilePath(path) + ":\r\n" + content;
    }
    SetExtraAboutText(text);
}

void TMainForm::ExitProgram()
{
    closing = true;
    close();
}

void TMainForm::ShutDown()
{
    if (shutDown || !started)
        return;
    shutDown = true;
    // The process runner's run is stopped here once the runner is part of the window.
    if (debugFrame != nullptr) {
        debugFrame->DetachFrame();
        delete debugFrame;
        debugFrame = nullptr;
    }
    LeaveDisplayMode();
    RestoreVolume();
    DebugLog("ShutDown");
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (closeHandled_) {
        event->accept();
        return;
    }
    bool canClose = true;
    FormCloseQuery(canClose);
    if (!canClose) {
        event->ignore();
        return;
    }
    closeHandled_ = true;
    FormClose();
    event->accept();
    // Ends the message loop when it runs; before it runs, the program entry sees closing.
    QCoreApplication::quit();
}

void AdjustFormFontForDpi(QWidget* form, int dpi)
{
    if (form == nullptr)
        return;
    QFont font = form->font();
    font.setFamily("Microsoft Sans Serif");
    if (dpi != 96 && dpi > 40) {
        const double size = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
        const int scaled = int(std::trunc(size * (96.0 / dpi) + 0.7));
        if (font.pointSizeF() > 0)
            font.setPointSize(scaled);
        else
            font.setPixelSize(scaled);
    }
    form->setFont(font);
}

void AdjustFormFontsForDpi()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const int dpi = screen ? int(screen->logicalDotsPerInchX()) : -1;
    AdjustFormFontForDpi(MainForm, dpi);
    AdjustFormFontForDpi(OptionsWindow(), dpi);
    AdjustFormFontForDpi(QuickAwayWindow(), dpi);
}

namespace {

// The program file as started: made absolute, symbolic links not resolved.
QString ProgramPath(const char* argv0)
{
    QString path = QString::fromLocal8Bit(argv0);
    if (!path.contains('/')) {
        const QStringList searchPath = qEnvironmentVariable("PATH").split(':', Qt::SkipEmptyParts);
        for (const QString& folder : searchPath) {
            if (QFileInfo(folder + "/" + path).isExecutable())
                return QFileInfo(folder + "/" + path).absoluteFilePath();
        }
        return QFileInfo("/proc/self/exe").symLinkTarget();
    }
    return QFileInfo(path).absoluteFilePath();
}

int RunForms(int argc, char** argv, SessionEndSignals& sessionSignals);

int RunProgram(int argc, char** argv)
{
    VistaloomApplication app(argc, argv);
    // The application title; message boxes carry it.
    QApplication::setApplicationName("Vista Loom");
    QApplication::setQuitOnLastWindowClosed(false);
    SessionEndSignals sessionSignals;

    try {
        return RunForms(argc, argv, sessionSignals);
    } catch (const std::exception& error) {
        pending::ShowMessage(QString::fromUtf8(error.what()));
    } catch (...) {
        pending::ShowMessage(QString());
    }
    MainForm = nullptr;
    return 0;
}

int RunForms(int argc, char** argv, SessionEndSignals& sessionSignals)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    auto mainForm = std::make_unique<TMainForm>(ProgramPath(argv[0]), arguments);
    MainForm = mainForm.get();
    QObject::connect(&sessionSignals, &SessionEndSignals::SessionEnding, mainForm.get(),
                     &TMainForm::SessionEnding);
    int result = 0;
    if (!mainForm->closing) {
        // The options and quick away dialogs are made here once they are part of the program.
        mainForm->OneInstance = std::make_unique<SingleInstanceGuard>(
            QFileInfo(mainForm->programFile).fileName());
        if (mainForm->OneInstance->Init(arguments) && mainForm->OneInstance->IsFirstInstance()) {
            QObject::connect(mainForm->OneInstance.get(), &SingleInstanceGuard::InstanceStarted,
                             mainForm.get(), &TMainForm::OneInstanceInstanceStarted);
            AdjustFormFontsForDpi();
            if (SessionEndSignals::Pending())
                mainForm->SessionEnding();
            mainForm->StartUp();
            if (!mainForm->closing) {
                if (mainForm->configureMode) {
                    mainForm->hide();
                    mainForm->ShowOptions(false);
                } else {
                    mainForm->show();
                }
                if (!mainForm->closing)
                    result = QApplication::exec();
            }
        }
    }
    mainForm.reset();
    MainForm = nullptr;
    return result;
}

} // namespace

int VistaloomMain(int argc, char** argv)
{
    EnsureStandardDescriptors();
    RunProgram(argc, argv);
    return 0;
}
