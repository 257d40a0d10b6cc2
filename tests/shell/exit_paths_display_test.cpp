// The ways out of the real program under Xvfb where a window system is needed: the session-end
// signals in an embedded preview, in a full-screen run with kiosk locks and muting, while the
// start-up away dialog is open, while a box of the start-up or the show is up, while the program
// connects to its X server and just before its message loop runs; the X server going away; all of
// them while large pictures decode; a kill of the program or the X server's end while a script's
// programs run; and the mute of copies on two displays over one mixer, also with a damaged mute
// file.
#include "tests/dynamicquotes/process_probe.h"
#include "tests/shell/program_runner.h"
#include "tests/support/fake_mixer.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QRegularExpression>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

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

// How long the session-end watchdog gives a stuck program before it ends it by default (platform/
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

// The pid of a member of process group `group` that runs `command`, 0 when none.
pid_t GroupMemberRunning(pid_t group, const QByteArray& command)
{
    pid_t found = 0;
    probe::ForEachProcess([&](pid_t pid, const probe::ProcessStat& stat) {
        if (stat.group != group || stat.state == 'Z')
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

TEST(ExitPathsDisplay, AScriptsProgramsEndWithTheProgramKilledEndedOrItsXServerGone)
{
    // The script's child starts a program of its own in the background (the grandchild), in the
    // child's process group. The child ends whichever way the program goes; the grandchild ends
    // with every way out that the program takes itself, the X server's loss included (a kill
    // leaves the program no say).
    const QByteArray child = "sleep 987654";
    const QByteArray grandchild = "sleep 987653";
    struct Way
    {
        const char* name;
        bool grandchildEnds;
    };
    for (const Way way : {Way{"SIGKILL", false}, Way{"SIGTERM", true}, Way{"X server gone", true}}) {
        SCOPED_TRACE(way.name);
        OwnXServer server;
        ASSERT_TRUE(server.Running());
        LinkedProgram installed("Vistaloom", true);
        ProgramRunner runner(installed.Path("Vistaloom"));
        server.Serve(runner);
        const QString books = installed.Folder() + "/VlmMedia/Scripts";
        QDir().mkpath(books);
        QFile book(books + "/Scripts.txt");
        ASSERT_TRUE(book.open(QIODevice::WriteOnly));
        book.write("QzQuoteFile|Scripts|A script that waits||\r\n$$$appcap sh -c \"" + grandchild + " & exec " + child +
                   "\";;;%lastappcap%\r\n");
        book.close();
        ASSERT_TRUE(WriteSettings(runner, "EditBookDir.Text=\"\\Scripts\"\r\n"));
        QProcess* program = runner.Start({"/s"});
        pid_t childPid = 0;
        pid_t grandchildPid = 0;
        ASSERT_GE(MillisecondsUntil([&] {
                      childPid = ChildRunning(program, child);
                      grandchildPid = childPid != 0 ? GroupMemberRunning(childPid, grandchild) : 0;
                      return grandchildPid != 0;
                  }),
                  0)
            << runner.Log().toStdString();
        if (std::string(way.name) == "SIGKILL")
            program->kill();
        else if (std::string(way.name) == "SIGTERM")
            Signal(program, SIGTERM);
        else
            server.Kill();
        ASSERT_TRUE(ProgramRunner::Exited(program, 60000));
        EXPECT_GE(MillisecondsUntil([&] { return !probe::IsAlive(childPid); }, 20000), 0);
        if (way.grandchildEnds) {
            EXPECT_GE(MillisecondsUntil([&] { return !probe::IsAlive(grandchildPid); }, 20000), 0);
        }
        for (pid_t pid : {childPid, grandchildPid}) {
            if (probe::IsAlive(pid))
                kill(pid, SIGKILL);
        }
    }
}

namespace {

// The program's diagnostic log through a FIFO that the test reads as the lines come, so that it
// can stop the program (SIGSTOP) the moment a line arrives, long before the program could reach its
// next timer tick. What arrives goes on into the runner's log file, where Log() finds it.
class StopAtLine
{
public:
    StopAtLine(ProgramRunner& runner, QString line) : runner_(runner), line_(std::move(line).toUtf8())
    {
        fifo_ = (runner.Home() + "/log.fifo").toLocal8Bit();
        mkfifo(fifo_.constData(), 0600);
        runner.Environment().insert("VISTALOOM_DEBUG_LOG", QString::fromLocal8Bit(fifo_));
        relay_ = std::thread([this] { Relay(); });
    }
    ~StopAtLine()
    {
        stop_ = true;
        relay_.join();
    }
    void Watch(QProcess* program) { program_ = pid_t(program->processId()); }
    // True once the line came and the program is stopped.
    bool Stopped(int ms) const
    {
        return MillisecondsUntil(
                   [&] {
                       probe::ProcessStat stat;
                       return stopped_ && probe::ReadStat(program_, stat) && stat.state == 'T';
                   },
                   ms) >= 0;
    }

private:
    void Relay()
    {
        // Open for writing too: a read then waits for more instead of ending when no writer is left,
        // and the program never waits for the log.
        const int fd = open(fifo_.constData(), O_RDWR | O_CLOEXEC);
        QByteArray pending;
        while (!stop_ && fd >= 0) {
            pollfd ready{fd, POLLIN, 0};
            char buffer[4096];
            const ssize_t got = poll(&ready, 1, 50) == 1 ? read(fd, buffer, sizeof buffer) : 0;
            if (got <= 0)
                continue;
            pending.append(buffer, int(got));
            if (!stopped_ && program_ > 0 && pending.contains("\n" + line_)) {
                kill(program_, SIGSTOP);
                stopped_ = true;
            }
            QFile log(runner_.LogPath());
            if (log.open(QIODevice::Append))
                log.write(buffer, got);
        }
        if (fd >= 0)
            close(fd);
    }

    ProgramRunner& runner_;
    QByteArray line_;
    QByteArray fifo_;
    std::atomic<pid_t> program_{0};
    std::atomic<bool> stopped_{false};
    std::atomic<bool> stop_{false};
    std::thread relay_;
};

} // namespace

TEST(ExitPathsDisplay, ASessionSignalJustBeforeTheMessageLoopEndsTheRunWithoutAScreen)
{
    // Start-up is over and its 10-ms timer runs: the program is stopped as it enters its message
    // loop, the signal comes once the timer's first tick is due, and the loop finds both at once.
    // Nothing is laid out or built after the ending has begun.
    for (const char* mode : {"/s", "/window", "/c"}) {
        SCOPED_TRACE(mode);
        bool hit = false;
        // A stop that came only after the first tick had begun (a busy machine) is no case: the
        // ending then follows a screen, and the run is made again.
        for (int attempt = 0; attempt < 5 && !hit; ++attempt) {
            LinkedProgram installed("Vistaloom", true);
            ProgramRunner runner(installed.Path("Vistaloom"));
            StopAtLine atLoop(runner, "Message loop");
            QProcess* program = runner.Start({mode});
            atLoop.Watch(program);
            ASSERT_TRUE(atLoop.Stopped(30000)) << runner.Log().toStdString();
            QThread::msleep(100); // the timer's first tick is due by now
            // To the main thread, which takes it before its wait for the loop's events returns; a
            // signal that another thread takes may come a moment after the tick began.
            syscall(SYS_tgkill, pid_t(program->processId()), pid_t(program->processId()), SIGTERM);
            Signal(program, SIGCONT);
            ASSERT_TRUE(ProgramRunner::Exited(program, 20000));
            EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(program->exitCode(), 0);
            const QStringList loop = LinesFrom(runner.Log().split('\n'), "Message loop");
            hit = loop.size() > 1 && loop[1] == "Session ending";
            if (hit) {
                EXPECT_TRUE(loop.filter(QRegularExpression("^Relayout|^AdvanceScreen")).isEmpty())
                    << runner.Log().toStdString();
            }
        }
        EXPECT_TRUE(hit) << "the program was never stopped before its first tick";
    }
}

namespace {

// The program has a socket open: the connection to its X server, made before anything else.
bool HasASocket(const QProcess* program)
{
    for (const QFileInfo& fd : QDir(QString("/proc/%1/fd").arg(program->processId())).entryInfoList(QDir::System)) {
        if (fd.symLinkTarget().contains("socket:"))
            return true;
    }
    return false;
}

} // namespace

TEST(ExitPathsDisplay, ASessionSignalWhileTheProgramConnectsToItsXServerEndsTheRunLikeAnyOther)
{
    // The X server does not answer yet while the application object is being made: a signal then
    // still takes the ending path, with status 0, once the server answers.
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        OwnXServer server;
        ASSERT_TRUE(server.Running());
        LinkedProgram installed("Vistaloom", true);
        ProgramRunner runner(installed.Path("Vistaloom"));
        server.Serve(runner);
        server.Stop();
        QProcess* program = runner.Start({"/s"});
        // Connected, and waiting for the server's answer.
        ASSERT_GE(MillisecondsUntil([&] { return HasASocket(program); }, 30000), 0);
        QThread::msleep(300);
        Signal(program, signalNumber);
        QThread::msleep(300);
        server.Continue();
        ASSERT_TRUE(ProgramRunner::Exited(program, 20000));
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0);
        EXPECT_TRUE(runner.Log().contains("Session ending")) << runner.Log().toStdString();
        EXPECT_FALSE(runner.Log().contains("Relayout")) << runner.Log().toStdString();
    }
}

TEST(ExitPathsDisplay, ASessionSignalWhileTheXServerHangsEndsTheRunByTheSignalAfterTheGraceTime)
{
    // The X server never answers: the main thread cannot act on the signal, and the watchdog ends
    // the program by the signal itself, as the README says.
    OwnXServer server;
    ASSERT_TRUE(server.Running());
    LinkedProgram installed("Vistaloom", true);
    ProgramRunner runner(installed.Path("Vistaloom"));
    runner.Environment().remove("VISTALOOM_SESSION_GRACE_MS");
    server.Serve(runner);
    server.Stop();
    QProcess* program = runner.Start({"/s"});
    ASSERT_GE(MillisecondsUntil([&] { return HasASocket(program); }, 30000), 0);
    Signal(program, SIGTERM);
    const bool ended = ProgramRunner::Exited(program, 60000);
    server.Continue();
    ASSERT_TRUE(ended);
    EXPECT_EQ(program->exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(program->exitCode(), SIGTERM);
}

TEST(ExitPathsDisplay, CopiesOnTwoDisplaysGiveTheSoundBackOnceNoLivingCopyHoldsItMuted)
{
    // One user's copies on two displays over one mixer (the fake mixer, shared through a file),
    // each muting in full screen: the sound comes back when the last living holder ends, also when
    // the copy that turned it down was killed; a start gives back what only killed copies held.
    enum class Act { EndFirst, KillFirst, EndSecond, StartAgain };
    struct Case
    {
        const char* name;
        bool twoCopies;
        std::vector<std::pair<Act, int>> steps; // each with the volume after it
    };
    const Case cases[] = {
        {"one copy ends", false, {{Act::EndFirst, 60}}},
        {"one copy killed, a start gives the sound back", false, {{Act::KillFirst, 0}, {Act::StartAgain, 60}}},
        {"the first ends while the second runs", true, {{Act::EndFirst, 0}, {Act::EndSecond, 60}}},
        {"the first killed while the second runs", true, {{Act::KillFirst, 0}, {Act::EndSecond, 60}}},
        {"the second ends, then the first", true, {{Act::EndSecond, 0}, {Act::EndFirst, 60}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnXServer secondServer;
        ASSERT_TRUE(secondServer.Running());
        LinkedProgram installed("Vistaloom", true);
        ProgramRunner runner(installed.Path("Vistaloom"));
        ASSERT_TRUE(WriteSettings(runner, "CheckBoxMuteSpeakerOnFullScreen.Checked=\"True\"\r\n"));
        const vl::test::FakeMixer mixer(runner.Home().toStdString(), 60);
        const QString firstDisplay = runner.Environment().value("DISPLAY");
        const auto startOn = [&](const QString& display, const QString& mode = "/s") {
            runner.Environment().insert("DISPLAY", display);
            const qsizetype shows = runner.Log().count("AdvanceScreen");
            QProcess* copy = runner.Start({mode});
            EXPECT_GE(MillisecondsUntil([&] { return runner.Log().count("AdvanceScreen") > shows; }), 0)
                << runner.Log().toStdString();
            return copy;
        };
        // The mute follows the log line of the screen advance.
        const auto muted = [&] { return MillisecondsUntil([&] { return mixer.Level() == 0; }, 10000) >= 0; };
        QProcess* first = startOn(firstDisplay);
        EXPECT_TRUE(muted());
        QProcess* second = c.twoCopies ? startOn(secondServer.Display()) : nullptr;
        if (second != nullptr) {
            // The second copy has muted too (it holds the sound muted) once its first screen is up.
            EXPECT_GE(MillisecondsUntil([&] { return runner.Log().count("Total Frames Drawn") >= 2; }), 0)
                << runner.Log().toStdString();
        }
        EXPECT_EQ(mixer.Level(), 0);
        for (const auto& [act, volume] : c.steps) {
            QProcess* copy = act == Act::EndSecond ? second : first;
            if (act == Act::KillFirst)
                first->kill();
            else if (act == Act::StartAgain)
                copy = startOn(firstDisplay, "/window"); // a window does not mute
            if (act != Act::StartAgain) {
                if (act != Act::KillFirst)
                    Signal(copy, SIGTERM);
                ASSERT_TRUE(ProgramRunner::Exited(copy, 20000));
            }
            EXPECT_EQ(mixer.Level(), volume) << int(act);
        }
    }
}

TEST(ExitPathsDisplay, AHugeMuteFileNeitherHoldsUpTheStartNorASignal)
{
    // The shared mute file is a sparse gigabyte: the start reads no more of it than a list of
    // holders can come to, says so in the debug log and starts it afresh; a SIGTERM, during the
    // start-up or after the first screen, ends the run with status 0 and the volume given back.
    for (const bool duringStartUp : {true, false}) {
        SCOPED_TRACE(duringStartUp ? "during the start-up" : "after the first screen");
        LinkedProgram installed("Vistaloom", true);
        ProgramRunner runner(installed.Path("Vistaloom"));
        ASSERT_TRUE(WriteSettings(runner, "CheckBoxMuteSpeakerOnFullScreen.Checked=\"True\"\r\n"));
        const vl::test::FakeMixer mixer(runner.Home().toStdString(), 60);
        const QString muteFile = runner.RuntimeFolder() + "/vistaloom-mute";
        {
            QFile file(muteFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_TRUE(file.resize(qint64(1) << 30));
        }
        QProcess* program = runner.Start({"/s"});
        if (duringStartUp) {
            ASSERT_TRUE(runner.WaitForLog("Looking for a running copy")) << runner.Log().toStdString();
        } else {
            ASSERT_TRUE(runner.WaitForLog("AdvanceScreen")) << runner.Log().toStdString();
            EXPECT_GE(MillisecondsUntil([&] { return mixer.Level() == 0; }, 10000), 0);
        }
        Signal(program, SIGTERM);
        ASSERT_TRUE(ProgramRunner::Exited(program, 30000)) << runner.Log().toStdString();
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0);
        EXPECT_TRUE(
            runner.Log().contains("Shared mute file " + muteFile + " is larger than 65536 bytes: started afresh"))
            << runner.Log().toStdString();
        EXPECT_LT(QFileInfo(muteFile).size(), 1024);
        EXPECT_EQ(mixer.Level(), 60);
    }
}
