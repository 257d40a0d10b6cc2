// The real program under Xvfb: each window mode, the input rules, the preview host, the second
// start, the close request, the session-end signal and the missing media folder.
#include "tests/shell/program_runner.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>

namespace {

void Xdotool(const QStringList& arguments)
{
    ProgramRunner::Run("xdotool", arguments);
}

// Lets the test's own windows (a host window) be served while waiting.
void Pump(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

bool StillRunning(QProcess* process, int ms)
{
    Pump(ms);
    return process->state() != QProcess::NotRunning;
}

void SendCloseRequest(qulonglong window, quint32 wParam, quint32 lParam)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* connection = x11->connection();
    const char* name = "VISTALOOM_WM_USER";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = atom->atom;
    event.data.data32[0] = 1024;
    event.data.data32[1] = wParam;
    event.data.data32[2] = lParam;
    xcb_send_event(connection, 0, xcb_window_t(window), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
    std::free(atom);
}

// A window of another program that a preview lives in.
std::unique_ptr<QWidget> ShowHostWindow()
{
    auto host = std::make_unique<QWidget>();
    host->setWindowTitle("screensaver host");
    host->resize(320, 200);
    host->show();
    Pump(300);
    return host;
}

} // namespace

TEST(MainFormDisplay, WindowedRunIsAnOrdinaryWindowThatEscEnds)
{
    ProgramRunner runner;
    QProcess* program = runner.Start({"/window"});
    const qulonglong window = ProgramRunner::FindWindow();
    ASSERT_NE(window, 0u);
    const QString title = ProgramRunner::Run("xdotool", {"getwindowname", QString::number(window)});
    EXPECT_TRUE(title.startsWith("Vistaloom powered by ")) << title.toStdString();
    const QString geometry = ProgramRunner::Geometry(window);
    EXPECT_NE(geometry.section(' ', 1), "1280x1024"); // not the whole screen
    // In a window input never ends the run: a key, a click and a move are taken calmly.
    ASSERT_TRUE(runner.WaitForLog("Input armed"));
    Xdotool({"mousemove", "--window", QString::number(window), "50", "50"});
    Xdotool({"click", "1"});
    Xdotool({"mousemove_relative", "--", "40", "40"});
    Xdotool({"key", "--window", QString::number(window), "x"});
    EXPECT_TRUE(StillRunning(program, 700));
    Xdotool({"key", "--window", QString::number(window), "Escape"});
    ASSERT_TRUE(ProgramRunner::Exited(program, 20000));
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_TRUE(runner.Log().contains("FormKeyDown 2: 27"));
}

TEST(MainFormDisplay, FullScreenCoversTheDesktopAndAKeyEndsItAtOnce)
{
    Xdotool({"mousemove", "600", "500"});
    ProgramRunner runner;
    QProcess* program = runner.Start({});
    const qulonglong window = ProgramRunner::FindWindow();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(ProgramRunner::Geometry(window), "0,0 1280x1024");
    // A key ends the show from the first moment, before the input is armed.
    Xdotool({"key", "q"});
    ASSERT_TRUE(ProgramRunner::Exited(program, 20000));
    const QString log = runner.Log();
    EXPECT_TRUE(log.contains("FormKeyDown 1: 81")) << log.toStdString();
    EXPECT_TRUE(log.contains("ShutDown"));
    // On a loaded machine the second until the input is armed can pass before the key arrives;
    // the run then says nothing about keys before arming, which is reported rather than failed.
    const qsizetype armed = log.indexOf("Input armed");
    if (armed >= 0 && armed < log.indexOf("FormKeyDown 1: 81"))
        GTEST_SKIP() << "the input was armed before the key arrived";
}

// The top-level windows from the topmost down, as xwininfo lists them.
QStringList StackingFromTop()
{
    QStringList ids;
    for (const QString& line : ProgramRunner::Run("xwininfo", {"-root", "-children"}).split('\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith("0x"))
            ids << trimmed.section(' ', 0, 0);
    }
    return ids;
}

TEST(MainFormDisplay, OptionsDialogStaysAboveTheFullScreenShow)
{
    ProgramRunner runner;
    QProcess* program = runner.Start({"/s"});
    const qulonglong show = ProgramRunner::FindWindow();
    ASSERT_NE(show, 0u);
    // A key that arrives while the first screen is built opens the dialog inside the build, whose
    // ticks then wait: open it over the finished screen.
    ASSERT_TRUE(runner.WaitForLog("Total Frames Drawn on Current Screen: "));
    Xdotool({"key", "--window", QString::number(show), "o"});
    const qulonglong options = ProgramRunner::FindWindow("Options and Preferences");
    ASSERT_NE(options, 0u);
    // Past the ticks that raise the stay-on-top show again.
    ASSERT_TRUE(runner.WaitForLog("Input armed"));
    EXPECT_TRUE(StillRunning(program, 1500));
    const QStringList stacking = StackingFromTop();
    const auto index = [&](qulonglong id) { return stacking.indexOf("0x" + QString::number(id, 16)); };
    ASSERT_GE(index(show), 0);
    ASSERT_GE(index(options), 0);
    EXPECT_LT(index(options), index(show));
}

TEST(MainFormDisplay, MouseWakesOnlyOnceArmedAndOnlyBeyondTenPixels)
{
    Xdotool({"mousemove", "600", "500"});
    ProgramRunner runner;
    QProcess* program = runner.Start({"/s"});
    ASSERT_NE(ProgramRunner::FindWindow(), 0u);
    // Before the arming a click and a long move are ignored.
    Xdotool({"mousemove_relative", "--", "50", "0"});
    Xdotool({"click", "1"});
    ASSERT_TRUE(runner.WaitForLog("Input armed"));
    EXPECT_FALSE(runner.Log().contains("Mouse"));
    EXPECT_TRUE(StillRunning(program, 1200));
    // 10 pixels between two ticks (|dx| + |dy|) is not movement.
    Xdotool({"mousemove_relative", "--", "6", "4"});
    EXPECT_TRUE(StillRunning(program, 1300));
    Xdotool({"mousemove_relative", "--", "6", "5"});
    ASSERT_TRUE(ProgramRunner::Exited(program, 20000));
    EXPECT_TRUE(runner.Log().contains("Mouse moved 11"));
}

TEST(MainFormDisplay, ClickEndsAnArmedShow)
{
    ProgramRunner runner;
    QProcess* program = runner.Start({"/s"});
    ASSERT_NE(ProgramRunner::FindWindow(), 0u);
    ASSERT_TRUE(runner.WaitForLog("Input armed"));
    Xdotool({"click", "3"});
    ASSERT_TRUE(ProgramRunner::Exited(program, 20000));
    EXPECT_TRUE(runner.Log().contains("Mouse click"));
}

TEST(MainFormDisplay, FocusLossEndsAnArmedShow)
{
    ProgramRunner runner;
    QProcess* program = runner.Start({"/s"});
    ASSERT_NE(ProgramRunner::FindWindow(), 0u);
    ASSERT_TRUE(runner.WaitForLog("Input armed"));
    // A tick found the show window in the foreground: from then on losing it ends the show.
    ASSERT_TRUE(runner.WaitForLog("Foreground held")) << runner.Log().toStdString();
    QWidget other;
    other.setWindowTitle("another program");
    other.show();
    other.activateWindow();
    Pump(200);
    Xdotool({"search", "--name", "another program", "windowfocus"});
    QElapsedTimer clock;
    clock.start();
    while (program->state() != QProcess::NotRunning && clock.elapsed() < 30000)
        Pump(100);
    EXPECT_EQ(program->state(), QProcess::NotRunning);
    EXPECT_TRUE(runner.Log().contains("Focus lost"));
}

TEST(MainFormDisplay, PreviewLivesInItsHostAndEndsWithIt)
{
    std::unique_ptr<QWidget> host = ShowHostWindow();
    const WId hostId = host->winId();

    ProgramRunner runner;
    QProcess* program = runner.Start({"/p", QString::number(hostId)});
    ASSERT_TRUE(runner.WaitForLog("Relayout: 0,0 320x200", 10000)) << runner.Log().toStdString();
    // The preview is an X child of the host.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(x11->connection(), xcb_query_tree(x11->connection(), xcb_window_t(hostId)), nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_GE(xcb_query_tree_children_length(tree), 1);
    std::free(tree);
    // No key has any effect in a hosted preview.
    ASSERT_TRUE(runner.WaitForLog("Input armed"));
    Xdotool({"mousemove", "--window", QString::number(hostId), "20", "20"});
    Xdotool({"key", "Escape"});
    EXPECT_TRUE(StillRunning(program, 800));
    EXPECT_FALSE(runner.Log().contains("FormKeyDown"));
    // The host goes away: the preview ends without saving.
    host.reset();
    QElapsedTimer clock;
    clock.start();
    while (program->state() != QProcess::NotRunning && clock.elapsed() < 5000)
        Pump(100);
    EXPECT_EQ(program->state(), QProcess::NotRunning);
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_FALSE(runner.Log().contains("Saving settings"));
}

TEST(MainFormDisplay, PreviewEndsWithItsHostWhileAStartUpMessageIsUp)
{
    std::unique_ptr<QWidget> host = ShowHostWindow();
    ProgramRunner runner;
    // A settings file that cannot be read: start-up says so in a message box and waits there.
    QDir().mkpath(runner.Home() + "/Documents/Quazelworks/Vistaloom/Vistaloom.ini");
    QProcess* program = runner.Start({"/p", QString::number(host->winId())});
    ASSERT_TRUE(runner.WaitForLog("Message: The settings file")) << runner.Log().toStdString();
    host.reset();
    QElapsedTimer clock;
    clock.start();
    while (program->state() != QProcess::NotRunning && clock.elapsed() < 10000)
        Pump(100);
    EXPECT_EQ(program->state(), QProcess::NotRunning);
    EXPECT_EQ(program->exitCode(), 0);
}

TEST(MainFormDisplay, FirstStartOnAFullDiskLeavesNoCutShortSettings)
{
    // A tiny file system of its own in a private mount namespace for the configuration folder.
    if (QProcess::execute("unshare", {"-rm", "true"}) != 0)
        GTEST_SKIP() << "no private mount namespace here (unshare -rm fails): the full disk is not tried";
    LinkedProgram program("Vistaloom", true);
    // The program folder's settings seed the configuration folder; they do not fit.
    QFile seed(program.Folder() + "/Vistaloom.ini");
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write("[Options.rsPropSaver]\r\nacNumberEditAutoAdvanceSeconds.Value=7\r\n");
    for (int i = 0; i < 4000; ++i)
        seed.write(QString("Filler%1.Text=\"%2\"\r\n").arg(i).arg(QString(40, 'y')).toUtf8());
    seed.close();
    ProgramRunner runner(program.Path("Vistaloom"));
    QDir().mkpath(runner.Home() + "/Documents");
    const QString script = R"(
        mount -t tmpfs -o size=64k none "$HOME/Documents" || exit 77
        "$1" /window & program=$!
        i=0
        while ! grep -q "Message: " "$VISTALOOM_DEBUG_LOG" 2>/dev/null && [ $i -lt 400 ]; do
            sleep 0.05; i=$((i+1))
        done
        echo "config: $(ls -A "$HOME/Documents/Quazelworks/Vistaloom")."
        kill $program
        wait $program
    )";
    QProcess shell;
    shell.setProcessEnvironment(runner.Environment());
    shell.start("unshare", {"-rm", "sh", "-c", script, "sh", program.Path("Vistaloom")});
    ASSERT_TRUE(shell.waitForFinished(60000));
    if (shell.exitCode() == 77)
        GTEST_SKIP() << "no tmpfs can be mounted in the private mount namespace";
    // Neither the cut-short copy nor a temporary file stays, and the failure is said once.
    EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()).trimmed().toStdString(), "config: .");
    EXPECT_EQ(runner.Log().count("Message: "), 1) << runner.Log().toStdString();
    EXPECT_TRUE(runner.Log().contains("Message: ERROR: settings could not be saved."));
}

TEST(MainFormDisplay, SecondStartHandsItsArgumentsToTheRunningCopy)
{
    ProgramRunner runner;
    QProcess* first = runner.Start({"/window"});
    ASSERT_NE(ProgramRunner::FindWindow(), 0u);
    ASSERT_TRUE(runner.WaitForLog("AdvanceScreen"));
    QProcess* second = runner.Start({"/away", "hello there"});
    ASSERT_TRUE(ProgramRunner::Exited(second, 12000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(runner.Log().contains("Second start: /away hello there"));
    // The second copy never started a show of its own.
    EXPECT_EQ(runner.Log().count("Relayout:"), 1);
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST(MainFormDisplay, CloseRequestClosesOnlyWithItsParameters)
{
    ProgramRunner runner;
    QProcess* program = runner.Start({"/window"});
    const qulonglong window = ProgramRunner::FindWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(runner.WaitForLog("AdvanceScreen"));
    SendCloseRequest(window, 98, 97);
    SendCloseRequest(window, 98, 98);
    EXPECT_TRUE(StillRunning(program, 800));
    SendCloseRequest(window, 98, 99);
    ASSERT_TRUE(ProgramRunner::Exited(program, 20000));
    EXPECT_TRUE(runner.Log().contains("Close request"));
    EXPECT_TRUE(runner.Log().contains("ShutDown"));
}

TEST(MainFormDisplay, SessionEndSignalsUndoTheDisplayWithoutSaving)
{
    for (int signalNumber : {SIGTERM, SIGHUP}) {
        ProgramRunner runner;
        QProcess* program = runner.Start({"/s"});
        ASSERT_NE(ProgramRunner::FindWindow(), 0u);
        ASSERT_TRUE(runner.WaitForLog("AdvanceScreen"));
        kill(pid_t(program->processId()), signalNumber);
        ASSERT_TRUE(ProgramRunner::Exited(program, 20000));
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0);
        const QString log = runner.Log();
        EXPECT_TRUE(log.contains("Session ending\nShutDown")) << log.toStdString();
        EXPECT_FALSE(log.contains("Saving settings"));
    }
}

TEST(MainFormDisplay, MissingMediaFolderShowsTheMessageAndEnds)
{
    LinkedProgram linked("Vistaloom");
    const QString folder = linked.Folder();
    ProgramRunner runner(linked.Path("Vistaloom"));
    // Both uninstall keys name folders that hold no media.
    ASSERT_TRUE(runner.WriteRegistry(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vistaloom_is1]\n"
        "InstallLocation=/nowhere/A/\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vista Loom_is1]\n"
        "InstallLocation=/nowhere/B/\n"));
    QProcess* program = runner.Start({"/window"});
    const qulonglong box = ProgramRunner::FindWindow("Vista Loom");
    ASSERT_NE(box, 0u);
    Xdotool({"key", "--window", QString::number(box), "Return"});
    ASSERT_TRUE(ProgramRunner::Exited(program, 20000));
    EXPECT_EQ(program->exitCode(), 0);
    const QString log = runner.Log();
    EXPECT_TRUE(log.contains("Message: Error: Could not find the VlmMedia subdirectory required by "
                             "the Program (looked in " +
                             folder + "/;/nowhere/A/;/nowhere/B/;/opt/Vistaloom/)."))
        << log.toStdString();
    EXPECT_FALSE(log.contains("Relayout"));
}

TEST(MainFormDisplay, MediaFolderFromTheUninstallKey)
{
    LinkedProgram linked("ssVistaloom.scr");
    ProgramRunner install(linked.Path("ssVistaloom.scr"));
    ASSERT_TRUE(install.WriteRegistry(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vistaloom_is1]\n"
        "InstallLocation=" VL_SOURCE_DIR "/\n"));
    QProcess* program = install.Start({"/window"});
    ASSERT_TRUE(install.WaitForLog("Images found in " VL_SOURCE_DIR "/VlmMedia/DefaultImages"))
        << install.Log().toStdString();
    const qulonglong window = ProgramRunner::FindWindow();
    ASSERT_NE(window, 0u);
    // ssVistaloom.scr is the program Vistaloom.
    EXPECT_TRUE(
        ProgramRunner::Run("xdotool", {"getwindowname", QString::number(window)}).startsWith("Vistaloom powered by"));
    program->terminate();
    ASSERT_TRUE(ProgramRunner::Exited(program, 20000));
}

TEST(MainFormDisplay, CancelledAwayDialogEndsTheProgramBeforeItsLoop)
{
    ProgramRunner runner;
    QProcess* program = runner.Start({"/window", "/away"});
    if (!ProgramRunner::Exited(program, 3000)) {
        const qulonglong dialog = ProgramRunner::FindWindow("Set Quick Away Message");
        ASSERT_NE(dialog, 0u);
        Xdotool({"key", "--window", QString::number(dialog), "Escape"});
        ASSERT_TRUE(ProgramRunner::Exited(program, 20000));
    }
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_FALSE(runner.Log().contains("Relayout"));
    EXPECT_FALSE(runner.Log().contains("Saving settings"));
}
