// The ways out of the real program under Xvfb where a window system is needed: the session-end
// signals in an embedded preview, in a full-screen run with kiosk locks and muting, while the
// start-up away dialog is open and while a box of the start-up or the show is up; the X server
// going away; all of them while large pictures decode; and a kill of the program or the X
// server's end while a script's child runs.
#include "tests/dynamicquotes/process_probe.h"
#include "tests/shell/program_runner.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QRegularExpression>
#include <QWidget>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

const QString kStandIn = VL_DWL_STANDIN_DIR "/full/dwlGina3.dll";
const QString kStandInWithoutDisableKey = VL_DWL_STANDIN_DIR "/partial/dwlGina3.dll";

// Only a program that runs: a pid of 0 would signal the test's own process group.
void Signal(QProcess* program, int signalNumber)
{
    if (program->processId() > 0)
        kill(pid_t(program->processId()), signalNumber);
}

QString SettingsPath(const ProgramRunner& runner)
{
    return runner.Home() + "/Documents/Quazelworks/Vistaloom/Vistaloom.ini";
}

// A settings file in the configuration folder of a runner's home that holds only these lines.
bool WriteSettings(const ProgramRunner& runner, const QByteArray& lines)
{
    QDir().mkpath(QFileInfo(SettingsPath(runner)).path());
    QFile file(SettingsPath(runner));
    const QByteArray text = "[Options.rsPropSaver]\r\n" + lines;
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QString ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

const QByteArray kKioskSettings = "acCheckGroupBoxKiosLocks.Checked=\"True\"\r\n"
                                  "CheckBoxMuteSpeakerOnFullScreen.Checked=\"True\"\r\n";
// A screen of pictures alone.
const QByteArray kPicturesOnly = "RadioGroupShowQuote.ItemIndex=2\r\n"
                                 "acCheckGroupBoxDateMessages.Checked=\"False\"\r\n"
                                 "acNumberEditImageItemsMin.Value=6\r\n"
                                 "acNumberEditImageItemsMax.Value=12\r\n";

// The program installed with a stand-in key-locking library beside it (none for an empty name), its
// calls logged.
struct KioskInstall
{
    explicit KioskInstall(const QString& library = kStandIn, bool withMedia = true,
                          const QByteArray& moreSettings = QByteArray())
        : program("Vistaloom", withMedia), runner(program.Path("Vistaloom"))
    {
        if (!library.isEmpty())
            QFile::copy(library, program.Folder() + "/dwlGina3.dll");
        runner.Environment().insert("VL_DWL_LOG", CallLog());
        WriteSettings(runner, kKioskSettings + moreSettings);
    }
    QString CallLog() const { return runner.Home() + "/dwl_calls.log"; }

    LinkedProgram program;
    ProgramRunner runner;
};

// The lines of a log from the first that begins with `line` on (none when no line does).
QStringList LinesFrom(const QStringList& lines, const QString& line)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(line))
            return lines.mid(i);
    }
    return {};
}

// A picture that takes long to decode: 8000 x 8000 at 16 bits a channel (a smooth gradient),
// which decodes at twice the bytes of an 8-bit one and is then converted; written once for the
// whole test program.
QString SlowPicture()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString file = folder.path() + "/slow.png";
        QImage picture(8000, 8000, QImage::Format_RGBX64);
        for (int y = 0; y < picture.height(); ++y) {
            auto* line = reinterpret_cast<QRgba64*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x] = qRgba64(quint16(x * 8), quint16(y * 8), quint16((x + y) * 4), 0xFFFF);
        }
        QImageWriter writer(file, "png");
        writer.setQuality(80); // quick to write; every byte is still inflated and filtered
        return writer.write(picture) ? file : QString();
    }();
    return path;
}

// Twelve names for the slow picture in the installation's default pictures, so that a screen of
// twelve cells decodes twelve of them.
bool AddSlowPictures(const LinkedProgram& program)
{
    const QString picture = SlowPicture();
    bool all = !picture.isEmpty();
    for (int i = 0; i < 12 && all; ++i)
        all = QFile::link(picture, program.Folder() + QString("/VlmMedia/DefaultImages/slow_%1.png").arg(i));
    return all;
}

// An X server of the test's own, which it can take away.
class OwnXServer
{
public:
    OwnXServer()
    {
        for (display_ = 150 + int(getpid() % 400); display_ < 1000; ++display_) {
            if (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(display_)) ||
                QFile::exists(QString("/tmp/.X%1-lock").arg(display_)))
                continue;
            server_.start("Xvfb", {Display(), "-screen", "0", "800x600x24", "-nolisten", "tcp"});
            if (server_.waitForStarted(5000))
                break;
        }
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(QString("/tmp/.X11-unix/X%1").arg(display_)) && clock.elapsed() < 10000)
            QThread::msleep(50);
    }
    ~OwnXServer() { Kill(); }
    bool Running() const { return server_.state() == QProcess::Running; }
    QString Display() const { return QString(":%1").arg(display_); }
    // The runner's program shows on this server.
    void Serve(ProgramRunner& runner) const
    {
        runner.Environment().insert("DISPLAY", Display());
        runner.Environment().remove("XAUTHORITY");
    }
    void Kill()
    {
        if (server_.state() != QProcess::NotRunning) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }

private:
    QProcess server_;
    int display_ = 0;
};

// Milliseconds from now until `done`, or -1 when it does not come within the limit.
qint64 MillisecondsUntil(const std::function<bool()>& done, int limitMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return -1;
        QThread::msleep(5);
    }
    return clock.elapsed();
}

// Half the cells of the first screen of slow pictures were loaded: their pictures are decoding.
bool DecodesUnderWay(const ProgramRunner& runner)
{
    return MillisecondsUntil([&] { return runner.Log().count("Image cell:") >= 6; }) >= 0;
}

// How long the session-end watchdog gives a stuck program before it ends it (platform/
// process_setup.h): an end that does not wait for decodes comes well before it.
constexpr int kWatchdogGraceMs = 5000;

// The pid of the program's child that runs `command` (its words joined by blanks), 0 when none.
pid_t ChildRunning(const QProcess* program, const QByteArray& command)
{
    pid_t found = 0;
    probe::ForEachProcess([&](pid_t pid, const probe::ProcessStat& stat) {
        if (stat.parent != pid_t(program->processId()))
            return;
        QFile file(QString("/proc/%1/cmdline").arg(pid));
        if (file.open(QIODevice::ReadOnly) && file.readAll().replace('\0', ' ').trimmed() == command)
            found = pid;
    });
    return found;
}

} // namespace

TEST(ExitPathsDisplay, EmbeddedPreviewEndsOnSessionSignalsAndFreesTheInstanceLock)
{
    QWidget host;
    host.setWindowTitle("screensaver host");
    host.resize(320, 200);
    host.show();
    QApplication::processEvents();
    for (int signalNumber : {SIGTERM, SIGHUP}) {
        ProgramRunner runner;
        QProcess* preview = runner.Start({"/p", QString::number(host.winId())});
        ASSERT_TRUE(runner.WaitForLog("Input armed")) << runner.Log().toStdString();
        Signal(preview, signalNumber);
        // The host stays: the preview ends by itself.
        ASSERT_TRUE(ProgramRunner::Exited(preview, 20000)) << signalNumber;
        EXPECT_EQ(preview->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(preview->exitCode(), 0);
        EXPECT_TRUE(runner.Log().contains("Session ending\nShutDown")) << runner.Log().toStdString();

        // A later start is a first copy again and shows its own window.
        QProcess* later = runner.Start({"/window"});
        QElapsedTimer clock;
        clock.start();
        while (runner.Log().count("Relayout:") < 2 && clock.elapsed() < 10000)
            QThread::msleep(50);
        EXPECT_EQ(runner.Log().count("Relayout:"), 2) << runner.Log().toStdString();
        EXPECT_FALSE(runner.Log().contains("Second start"));
        Signal(later, SIGTERM);
        ASSERT_TRUE(ProgramRunner::Exited(later, 20000));
    }
}

TEST(ExitPathsDisplay, SessionSignalInFullScreenReleasesTheLocksAndRestoresTheVolume)
{
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        KioskInstall install;
        QProcess* program = install.runner.Start({"/s"});
        ASSERT_TRUE(install.runner.WaitForLog("AdvanceScreen")) << install.runner.Log().toStdString();
        // The locks of the loaded options, once: the first display set-up ran on the defaults.
        EXPECT_EQ(ReadFile(install.CallLog()), "wlIsItemDisabled 5\nwlDisableItem 5 1\nwlDisableItem 3 1\n"
                                               "wlDisableKey 0 0 8 1\nwlDisableKey 0 115 1 1\nwlDisableKey 0 9 1 1\n"
                                               "wlIsDwlInstalled\n");
        Signal(program, signalNumber);
        ASSERT_TRUE(ProgramRunner::Exited(program, 20000)) << signalNumber;
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << signalNumber;
        EXPECT_EQ(program->exitCode(), 0);
        EXPECT_TRUE(ReadFile(install.CallLog()).endsWith("wlIsDwlInstalled\nwlRestoreAll\n")) << signalNumber;
        EXPECT_TRUE(install.runner.Log().contains("Session ending\nRestoring the volume\nShutDown"))
            << signalNumber << install.runner.Log().toStdString();
        EXPECT_FALSE(install.runner.Log().contains("Message: "));
    }
}

TEST(ExitPathsDisplay, LosingTheXServerReleasesTheLocksAndRestoresTheVolume)
{
    OwnXServer server;
    ASSERT_TRUE(server.Running());
    KioskInstall install;
    server.Serve(install.runner);
    QProcess* program = install.runner.Start({"/s"});
    ASSERT_TRUE(install.runner.WaitForLog("AdvanceScreen")) << install.runner.Log().toStdString();
    server.Kill();
    ASSERT_TRUE(ProgramRunner::Exited(program, 10000));
    EXPECT_TRUE(ReadFile(install.CallLog()).endsWith("wlIsDwlInstalled\nwlRestoreAll\n"))
        << ReadFile(install.CallLog()).toStdString();
    EXPECT_TRUE(install.runner.Log().contains("Restoring the volume")) << install.runner.Log().toStdString();
}

TEST(ExitPathsDisplay, SessionSignalWhileTheStartUpAwayDialogIsOpenEndsTheRun)
{
    KioskInstall install;
    QProcess* program = install.runner.Start({"/s", "/away"});
    ASSERT_NE(ProgramRunner::FindWindow("Set Quick Away Message"), 0u);
    Signal(program, SIGTERM);
    ASSERT_TRUE(ProgramRunner::Exited(program, 20000));
    EXPECT_EQ(program->exitCode(), 0);
    const QString log = install.runner.Log();
    EXPECT_TRUE(log.contains("Session ending")) << log.toStdString();
    EXPECT_FALSE(log.contains("Relayout"));
    // Start-up stops after the dialog and takes the display no more: no locks are left behind.
    EXPECT_FALSE(ReadFile(install.CallLog()).contains("wlDisableItem")) << ReadFile(install.CallLog()).toStdString();
}

// A session-end signal while a box of the start-up or of the full-screen show is up (or the options
// dialog over a locked show) ends the run at once and for good: no box is shown again, no lock is
// engaged and the start-up goes no further once the ending has begun, locks engaged before it are
// released, and the program ends by itself, not by its watchdog. The stand-in library logs into
// the program's own log, so that its calls and the shut-down stand in one order.
TEST(ExitPathsDisplay, SessionSignalWhileABoxIsUpEndsTheRunForGood)
{
    enum class Up { NoMediaFolder, UnreadableSettings, LibraryMissing, LibraryMissingSecondBox, EntryMissing, Options };
    struct Case
    {
        const char* name;
        Up up;
    };
    const Case cases[] = {
        {"no media folder", Up::NoMediaFolder},
        {"unreadable settings file", Up::UnreadableSettings},
        {"key-locking library missing", Up::LibraryMissing},
        {"key-locking library missing, second box", Up::LibraryMissingSecondBox},
        {"key-locking library entry missing", Up::EntryMissing},
        {"options dialog over the locked show", Up::Options},
    };
    for (const Case& c : cases) {
        for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
            SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(signalNumber));
            const bool noLibrary = c.up == Up::LibraryMissing || c.up == Up::LibraryMissingSecondBox;
            KioskInstall install(noLibrary                  ? QString()
                                 : c.up == Up::EntryMissing ? kStandInWithoutDisableKey
                                                            : kStandIn,
                                 c.up != Up::NoMediaFolder);
            ProgramRunner& run = install.runner;
            run.Environment().insert("VL_DWL_LOG", run.LogPath());
            if (c.up == Up::UnreadableSettings) {
                QFile::remove(SettingsPath(run));
                QDir().mkpath(SettingsPath(run));
            }

            QProcess* program = run.Start({"/s"});
            QString text; // the box's text: whole, or its beginning where the system adds to it
            bool wholeText = true;
            QString title = "dWinlock Error";
            switch (c.up) {
            case Up::NoMediaFolder:
                text = "Error: Could not find the VlmMedia subdirectory required by the Program (looked in " +
                       install.program.Folder() + "/;/opt/Vistaloom/).";
                title = "Vista Loom";
                break;
            case Up::UnreadableSettings:
                text = "The settings file " + SettingsPath(run) + " could not be read (";
                wholeText = false;
                title = "Vista Loom";
                break;
            case Up::LibraryMissing:
                text = "Could not load dwlgina3.dll library from '" + install.program.Folder() + "/dwlGina3.dll'.2";
                break;
            case Up::LibraryMissingSecondBox:
                // The first box is answered; a key that comes before the box takes input is lost.
                text = "Could not load dwlgina3.dll library";
                for (int attempt = 0; attempt < 20 && !run.Log().contains("Message: " + text + "\n"); ++attempt) {
                    ProgramRunner::Run(
                        "xdotool", {"key", "--window", QString::number(ProgramRunner::FindWindow(title)), "Return"});
                    run.WaitForLog("Message: " + text + "\n", 1000);
                }
                ASSERT_TRUE(run.Log().contains("Message: " + text + "\n")) << run.Log().toStdString();
                break;
            case Up::EntryMissing:
                text = "Could find method wlDisableKey";
                break;
            case Up::Options:
                title = "Options and Preferences";
                ASSERT_TRUE(run.WaitForLog("AdvanceScreen")) << run.Log().toStdString();
                ProgramRunner::Run("xdotool", {"key", "--window", QString::number(ProgramRunner::FindWindow()), "o"});
                break;
            }
            ASSERT_NE(ProgramRunner::FindWindow(title), 0u) << run.Log().toStdString();
            Signal(program, signalNumber);
            ASSERT_TRUE(ProgramRunner::Exited(program, 20000));
            // Not ended by the watchdog, which ends the process with the signal.
            EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(program->exitCode(), 0);

            const QString log = run.Log();
            const QStringList lines = log.split('\n');
            if (!text.isEmpty()) {
                const QString shown = "^Message: " + QRegularExpression::escape(text) + (wholeText ? "$" : "");
                EXPECT_EQ(lines.filter(QRegularExpression(shown)).size(), 1) << log.toStdString();
            }
            const QStringList ending = LinesFrom(lines, "Session ending");
            EXPECT_FALSE(ending.isEmpty()) << log.toStdString();
            EXPECT_TRUE(ending.filter(QRegularExpression("^Message: ")).isEmpty()) << log.toStdString();
            // Before the main window exists there is no display to give back.
            EXPECT_EQ(ending.contains("ShutDown"), c.up != Up::NoMediaFolder) << log.toStdString();
            EXPECT_TRUE(ending.filter(QRegularExpression("^wlDisable|^AdvanceScreen|^Images found")).isEmpty())
                << log.toStdString();
            const bool locked = !lines.mid(0, lines.size() - ending.size()).filter("wlDisableItem 5 1").isEmpty();
            EXPECT_EQ(locked, c.up == Up::Options) << log.toStdString();
            if (locked) {
                EXPECT_FALSE(ending.filter(QRegularExpression("^wlRestoreAll$")).isEmpty()) << log.toStdString();
            }
        }
    }
}

TEST(ExitPathsDisplay, ASessionSignalOrAKeyEndsTheRunWhilePicturesDecode)
{
    for (const char* way : {"SIGTERM", "Escape"}) {
        KioskInstall install(kStandIn, true, kPicturesOnly);
        ASSERT_TRUE(AddSlowPictures(install.program));
        QProcess* program = install.runner.Start({"/s"});
        ASSERT_TRUE(DecodesUnderWay(install.runner)) << install.runner.Log().toStdString();
        QElapsedTimer clock;
        clock.start();
        if (std::string(way) == "SIGTERM")
            Signal(program, SIGTERM);
        else
            ProgramRunner::Run("xdotool", {"key", "Escape"});
        ASSERT_TRUE(ProgramRunner::Exited(program, 60000)) << way;
        // Ended by the program itself, not by the watchdog's signal, and well before it.
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << way;
        EXPECT_EQ(program->exitCode(), 0) << way;
        EXPECT_LT(clock.elapsed(), kWatchdogGraceMs) << way;
        EXPECT_TRUE(ReadFile(install.CallLog()).endsWith("wlIsDwlInstalled\nwlRestoreAll\n")) << way;
        EXPECT_TRUE(install.runner.Log().contains("Restoring the volume\nShutDown")) << way;
    }
}

TEST(ExitPathsDisplay, LosingTheXServerWhilePicturesDecodeUndoesTheDisplayFirst)
{
    OwnXServer server;
    ASSERT_TRUE(server.Running());
    KioskInstall install(kStandIn, true, kPicturesOnly);
    ASSERT_TRUE(AddSlowPictures(install.program));
    server.Serve(install.runner);
    QProcess* program = install.runner.Start({"/s"});
    ASSERT_TRUE(DecodesUnderWay(install.runner)) << install.runner.Log().toStdString();
    server.Kill();
    // The locks and the volume are given back at once, not after the decodes in progress.
    const qint64 released =
        MillisecondsUntil([&] { return ReadFile(install.CallLog()).endsWith("wlIsDwlInstalled\nwlRestoreAll\n"); });
    const qint64 restored =
        MillisecondsUntil([&] { return install.runner.Log().contains("Restoring the volume on the way out"); });
    ASSERT_TRUE(ProgramRunner::Exited(program, 60000));
    EXPECT_GE(released, 0) << ReadFile(install.CallLog()).toStdString();
    EXPECT_GE(restored, 0) << install.runner.Log().toStdString();
    EXPECT_LT(released, kWatchdogGraceMs);
    EXPECT_LT(restored, kWatchdogGraceMs);
}

TEST(ExitPathsDisplay, AScriptsChildEndsWithTheProgramKilledOrItsXServerGone)
{
    const QByteArray command = "sleep 987654";
    for (const char* way : {"SIGKILL", "X server gone"}) {
        OwnXServer server;
        ASSERT_TRUE(server.Running());
        LinkedProgram installed("Vistaloom", true);
        ProgramRunner runner(installed.Path("Vistaloom"));
        server.Serve(runner);
        const QString books = installed.Folder() + "/VlmMedia/Scripts";
        QDir().mkpath(books);
        QFile book(books + "/Scripts.txt");
        ASSERT_TRUE(book.open(QIODevice::WriteOnly));
        book.write("QzQuoteFile|Scripts|A script that waits||\r\n$$$appcap " + command + ";;;%lastappcap%\r\n");
        book.close();
        ASSERT_TRUE(WriteSettings(runner, "EditBookDir.Text=\"\\Scripts\"\r\n"));
        QProcess* program = runner.Start({"/s"});
        pid_t child = 0;
        ASSERT_GE(MillisecondsUntil([&] { return (child = ChildRunning(program, command)) != 0; }), 0)
            << way << runner.Log().toStdString();
        if (std::string(way) == "SIGKILL")
            program->kill();
        else
            server.Kill();
        ASSERT_TRUE(ProgramRunner::Exited(program, 60000)) << way;
        EXPECT_GE(MillisecondsUntil([&] { return !probe::IsAlive(child); }, 20000), 0) << way;
        if (probe::IsAlive(child))
            kill(child, SIGKILL);
    }
}
