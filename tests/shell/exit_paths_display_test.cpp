// The ways out of the real program under Xvfb where a window system is needed: the session-end
// signals in an embedded preview, in a full-screen run with kiosk locks and muting, and while the
// start-up away dialog is open; the X server going away.
#include "tests/shell/program_runner.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString kStandIn = VL_DWL_STANDIN_DIR "/full/dwlGina3.dll";

// Only a program that runs: a pid of 0 would signal the test's own process group.
void Signal(QProcess* program, int signalNumber)
{
    if (program->processId() > 0)
        kill(pid_t(program->processId()), signalNumber);
}

// A settings file in the configuration folder of a runner's home that holds only these lines.
bool WriteSettings(const ProgramRunner& runner, const QByteArray& lines)
{
    const QString folder = runner.Home() + "/Documents/Quazelworks/Vistaloom";
    QDir().mkpath(folder);
    QFile file(folder + "/Vistaloom.ini");
    const QByteArray text = "[Options.rsPropSaver]\r\n" + lines;
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QString ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The program installed with the stand-in key-locking library beside it, its calls logged.
struct KioskInstall
{
    KioskInstall() : program("Vistaloom", true), runner(program.Path("Vistaloom"))
    {
        QFile::copy(kStandIn, program.Folder() + "/dwlGina3.dll");
        runner.Environment().insert("VL_DWL_LOG", CallLog());
        WriteSettings(runner, "acCheckGroupBoxKiosLocks.Checked=\"True\"\r\n"
                              "CheckBoxMuteSpeakerOnFullScreen.Checked=\"True\"\r\n");
    }
    QString CallLog() const { return runner.Home() + "/dwl_calls.log"; }

    LinkedProgram program;
    ProgramRunner runner;
};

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
    // An X server of the test's own, which it can take away.
    QProcess server;
    int display = 0;
    for (display = 150 + int(getpid() % 400); display < 1000; ++display) {
        if (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(display)) ||
            QFile::exists(QString("/tmp/.X%1-lock").arg(display)))
            continue;
        server.start("Xvfb", {QString(":%1").arg(display), "-screen", "0", "800x600x24", "-nolisten", "tcp"});
        if (server.waitForStarted(5000))
            break;
    }
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(QString("/tmp/.X11-unix/X%1").arg(display)) && clock.elapsed() < 10000)
        QThread::msleep(50);
    ASSERT_EQ(server.state(), QProcess::Running);

    KioskInstall install;
    install.runner.Environment().insert("DISPLAY", QString(":%1").arg(display));
    install.runner.Environment().remove("XAUTHORITY");
    QProcess* program = install.runner.Start({"/s"});
    ASSERT_TRUE(install.runner.WaitForLog("AdvanceScreen")) << install.runner.Log().toStdString();
    server.kill();
    server.waitForFinished(5000);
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
    // Start-up goes on to its end after the dialog, but takes the display no more: no locks are
    // left behind.
    EXPECT_FALSE(ReadFile(install.CallLog()).contains("wlDisableItem")) << ReadFile(install.CallLog()).toStdString();
}
