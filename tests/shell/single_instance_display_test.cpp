// The single-instance guard with the real program under Xvfb: whatever the running copy's mode, a
// first copy that is frozen, dies during a hand-over or loses its lock file leaves one copy that
// every later start reaches. A handler slower than the lock time still leaves one copy, and each
// display runs a copy of its own. Also a later start without XDG_RUNTIME_DIR, as cron or ssh make
// it.
#include "tests/shell/program_runner.h"

#include <QApplication>
#include <QDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

enum class Fault {
    Frozen,          // stopped for longer than a later start waits, then killed
    DiesInHandOver,  // stopped, a later start begins its hand-over, then killed
    LockFileRemoved, // a cleaner removes its lock file and socket
};

struct GuardCase
{
    const char* mode;
    Fault fault;
};

std::string Name(const GuardCase& c)
{
    const char* fault = c.fault == Fault::Frozen ? "frozen" : c.fault == Fault::DiesInHandOver ? "dies" : "removed";
    return std::string(c.mode) + " " + fault;
}

// Only a program that runs: a pid of 0 would signal the test's own process group.
void Signal(QProcess* program, int signalNumber)
{
    if (program->processId() > 0)
        kill(pid_t(program->processId()), signalNumber);
}

// Lets the test's own host window be served while waiting.
template <typename Done>
bool WaitUntil(Done done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return done();
}

bool Running(QProcess* process)
{
    return process->state() != QProcess::NotRunning;
}

// A later start with "/refresh": it must hand over to a running copy and end.
bool LaterStartIsHandedOver(ProgramRunner& runner, const std::string& name)
{
    const qsizetype before = runner.Log().count("Second start: /refresh");
    QProcess* later = runner.Start({"/refresh"});
    if (!WaitUntil([&] { return !Running(later); }, 30000)) {
        ADD_FAILURE() << name << ": a later start did not reach the running copy";
        return false;
    }
    EXPECT_EQ(later->exitCode(), 0) << name;
    return WaitUntil([&] { return runner.Log().count("Second start: /refresh") > before; }, 10000);
}

} // namespace

TEST(SingleInstanceDisplay, OneReachableCopyWhateverTheFirstCopyMeets)
{
    QWidget host;
    host.setWindowTitle("screensaver host");
    host.resize(320, 200);
    host.show();
    QApplication::processEvents();
    const QString hostId = QString::number(host.winId());

    // Every running mode meets every fault.
    std::vector<GuardCase> cases;
    for (Fault fault : {Fault::Frozen, Fault::DiesInHandOver, Fault::LockFileRemoved})
        for (const char* mode : {"/window", "/s", "/c", "/p"})
            cases.push_back({mode, fault});
    for (const GuardCase& c : cases) {
        const std::string name = Name(c);
        ProgramRunner runner;
        QStringList firstArguments{c.mode};
        if (QString(c.mode) == "/p")
            firstArguments << hostId;
        QProcess* first = runner.Start(firstArguments);
        ASSERT_TRUE(runner.WaitForLog("Input armed", 20000)) << name << runner.Log().toStdString();

        // The copy that later starts must reach in the end.
        QProcess* survivor = first;
        if (c.fault == Fault::LockFileRemoved) {
            const QStringList locks = QDir(runner.RuntimeFolder()).entryList({"Vistaloom-*.lock"});
            ASSERT_EQ(locks.size(), 1) << name;
            const QString socket = runner.RuntimeFolder() + "/" + locks[0].chopped(5);
            ASSERT_TRUE(QFile::remove(socket + ".lock")) << name;
            ASSERT_TRUE(QFile::remove(socket)) << name;
            EXPECT_TRUE(WaitUntil([&] { return QFile::exists(socket) && QFile::exists(socket + ".lock"); }, 10000))
                << name << ": the running copy did not make its lock file and socket again";
        } else {
            Signal(first, SIGSTOP);
            const auto looking = [&](int copies) {
                return WaitUntil([&] { return runner.Log().count("Looking for a running copy") >= copies; }, 20000);
            };
            QProcess* second = runner.Start({"/window"});
            survivor = second;
            ASSERT_TRUE(looking(2)) << name;
            // A start that is told to end while it waits for the frozen copy ends at once.
            QProcess* stopped = runner.Start({"/refresh"});
            ASSERT_TRUE(looking(3)) << name;
            Signal(stopped, SIGTERM);
            // Well before the lock time (10 s), after which it would have gone on.
            EXPECT_TRUE(WaitUntil([&] { return !Running(stopped); }, 8000)) << name;
            if (c.fault == Fault::Frozen) {
                // The second start gives up waiting and goes on as a first copy.
                EXPECT_TRUE(WaitUntil([&] { return runner.Log().count("Relayout:") == 2; }, 25000))
                    << name << runner.Log().toStdString();
            } else {
                WaitUntil([] { return false; }, 1000);
            }
            Signal(first, SIGKILL);
            first->waitForFinished(20000);
        }
        EXPECT_TRUE(LaterStartIsHandedOver(runner, name)) << runner.Log().toStdString();
        EXPECT_TRUE(Running(survivor)) << name;
        Signal(survivor, SIGTERM);
        EXPECT_TRUE(WaitUntil([&] { return !Running(survivor); }, 10000)) << name;
    }
}

TEST(SingleInstanceDisplay, FirstCopyKilledWhileItHandlesALaterStartLeavesTheLaterCopyRunning)
{
    ProgramRunner runner;
    QProcess* first = runner.Start({"/window"});
    ASSERT_TRUE(runner.WaitForLog("Input armed", 20000)) << runner.Log().toStdString();
    // The running copy asks for the away text of the later start, and is killed while it asks.
    QProcess* later = runner.Start({"/window", "/away"});
    ASSERT_TRUE(runner.WaitForLog("Second start: /window /away", 20000)) << runner.Log().toStdString();
    const qulonglong asking = ProgramRunner::FindWindow("Set Quick Away Message");
    ASSERT_NE(asking, 0u);
    Signal(first, SIGKILL);
    first->waitForFinished(20000);

    // The later start goes on as the first copy and asks for its away text itself.
    qulonglong dialog = 0;
    WaitUntil(
        [&] {
            dialog = ProgramRunner::FindWindow("Set Quick Away Message", 1000);
            return dialog != 0 && dialog != asking;
        },
        20000);
    ASSERT_NE(dialog, 0u) << runner.Log().toStdString();
    ASSERT_NE(dialog, asking);
    ASSERT_TRUE(Running(later));
    ProgramRunner::Run("xdotool", {"type", "--window", QString::number(dialog), "Gone fishing"});
    ProgramRunner::Run("xdotool", {"key", "--window", QString::number(dialog), "Return"});
    EXPECT_TRUE(WaitUntil([&] { return runner.Log().count("Input armed") == 2; }, 20000)) << runner.Log().toStdString();
    EXPECT_TRUE(LaterStartIsHandedOver(runner, "killed while handling")) << runner.Log().toStdString();
    EXPECT_TRUE(Running(later));
    Signal(later, SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return !Running(later); }, 10000));
}

TEST(SingleInstanceDisplay, StartWithoutTheRuntimeVariableFindsTheRunningCopy)
{
    // /run/user/<uid> of a private mount namespace stands in for the session's runtime folder.
    if (QProcess::execute("unshare", {"-rm", "true"}) != 0)
        GTEST_SKIP() << "no private mount namespace here (unshare -rm fails): the start from cron is not tried";
    ProgramRunner runner;
    const QString script = R"(
        mount -t tmpfs -o mode=755 none /run && mkdir -p -m 700 /run/user/0 || exit 77
        XDG_RUNTIME_DIR=/run/user/0 "$1" /window & first=$!
        i=0
        while ! grep -q "Input armed" "$VISTALOOM_DEBUG_LOG" 2>/dev/null && [ $i -lt 400 ]; do
            sleep 0.05; i=$((i+1))
        done
        env -u XDG_RUNTIME_DIR timeout 30 "$1" /refresh
        echo "later=$?"
        kill $first
        wait $first
    )";
    QProcess shell;
    shell.setProcessEnvironment(runner.Environment());
    shell.start("unshare", {"-rm", "sh", "-c", script, "sh", QString(VL_BINARY_DIR) + "/bin/Vistaloom"});
    ASSERT_TRUE(shell.waitForFinished(90000));
    if (shell.exitCode() == 77)
        GTEST_SKIP() << "no tmpfs can be mounted in the private mount namespace";
    const QString out = QString::fromUtf8(shell.readAllStandardOutput());
    EXPECT_TRUE(out.contains("later=0")) << out.toStdString();
    EXPECT_TRUE(runner.Log().contains("Second start: /refresh")) << runner.Log().toStdString();
    EXPECT_EQ(runner.Log().count("Relayout:"), 1);
}

namespace {

// How many visible windows of this title there are now.
int VisibleWindows(const QString& title)
{
    const QString found = ProgramRunner::Run("xdotool", {"search", "--onlyvisible", "--name", title});
    return found.isEmpty() ? 0 : int(found.split('\n').size());
}

} // namespace

TEST(SingleInstanceDisplay, AHandlerSlowerThanTheLockTimeLeavesOneCopyAndRunsTheCommandOnce)
{
    ProgramRunner runner;
    QProcess* first = runner.Start({"/window"});
    ASSERT_TRUE(runner.WaitForLog("Input armed", 20000)) << runner.Log().toStdString();
    QProcess* later = runner.Start({"/window", "/away"}, QProcess::SeparateChannels);
    const qulonglong dialog = ProgramRunner::FindWindow("Set Quick Away Message");
    ASSERT_NE(dialog, 0u) << runner.Log().toStdString();
    // The user takes longer than the lock time (10 s) to answer: the later start waits meanwhile
    // and asks for nothing itself.
    int most = 0;
    WaitUntil(
        [&] {
            most = std::max(most, VisibleWindows("Set Quick Away Message"));
            return false;
        },
        15000);
    EXPECT_EQ(most, 1);
    EXPECT_TRUE(Running(later));
    // A key that comes before the dialog takes input is lost: Return again until it is gone.
    const QString id = QString::number(dialog);
    ProgramRunner::Run("xdotool", {"windowfocus", "--sync", id});
    ProgramRunner::Run("xdotool", {"type", "--window", id, "Gone fishing"});
    for (int attempt = 0; attempt < 10 && VisibleWindows("Set Quick Away Message") > 0; ++attempt) {
        ProgramRunner::Run("xdotool", {"key", "--window", id, "Return"});
        WaitUntil([] { return VisibleWindows("Set Quick Away Message") == 0; }, 2000);
    }
    ASSERT_TRUE(WaitUntil([&] { return !Running(later); }, 20000)) << runner.Log().toStdString();
    EXPECT_EQ(later->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later->exitCode(), 0);
    // It says on standard error where its command line went, in one line.
    const QString said = QString::fromLocal8Bit(later->readAllStandardError());
    EXPECT_TRUE(said.startsWith("Vistaloom: the copy already running on display ")) << said.toStdString();
    EXPECT_EQ(said.count('\n'), 1) << said.toStdString();
    // One copy, one show, one command.
    WaitUntil([] { return false; }, 1000);
    EXPECT_TRUE(Running(first));
    EXPECT_EQ(runner.Log().count("Relayout:"), 1) << runner.Log().toStdString();
    EXPECT_EQ(runner.Log().count("Second start: /window /away"), 1) << runner.Log().toStdString();
    EXPECT_EQ(VisibleWindows("Set Quick Away Message"), 0);
    Signal(first, SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return !Running(first); }, 10000));
}

TEST(SingleInstanceDisplay, EachDisplayRunsACopyOfItsOwnAndLaterStartsReachTheirDisplaysCopy)
{
    OwnXServer second;
    ASSERT_TRUE(second.Running());
    ProgramRunner runner; // one user, one runtime folder
    const QString firstDisplay = runner.Environment().value("DISPLAY");
    ASSERT_FALSE(firstDisplay.isEmpty());
    // Each display's copy writes its own diagnostic log.
    const auto startOn = [&](const QString& display, const QString& log, const QStringList& arguments) {
        runner.Environment().insert("DISPLAY", display);
        runner.Environment().insert("VISTALOOM_DEBUG_LOG", runner.Home() + "/" + log);
        return runner.Start(arguments, QProcess::SeparateChannels);
    };
    const auto logOf = [&](const QString& log) {
        QFile file(runner.Home() + "/" + log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QProcess* onFirst = startOn(firstDisplay, "first.log", {"/window"});
    ASSERT_TRUE(WaitUntil([&] { return logOf("first.log").contains("Input armed"); }, 20000));
    QProcess* onSecond = startOn(second.Display(), "second.log", {"/window"});
    ASSERT_TRUE(WaitUntil([&] { return logOf("second.log").contains("Input armed"); }, 20000))
        << logOf("second.log").toStdString();
    EXPECT_TRUE(Running(onFirst));
    EXPECT_TRUE(Running(onSecond));

    // A later start reaches the copy of its own display, whichever form of the name it is given.
    struct Later
    {
        QString display;
        const char* log;
    };
    for (const Later& l : {Later{second.Display() + ".0", "second.log"}, Later{firstDisplay, "first.log"}}) {
        QProcess* later = startOn(l.display, "later.log", {"/refresh"});
        ASSERT_TRUE(WaitUntil([&] { return !Running(later); }, 20000)) << l.log;
        EXPECT_EQ(later->exitCode(), 0);
        EXPECT_TRUE(WaitUntil([&] { return logOf(l.log).contains("Second start: /refresh"); }, 10000)) << l.log;
        const QString said = QString::fromLocal8Bit(later->readAllStandardError());
        EXPECT_TRUE(said.contains("on display " + l.display.section('.', 0, 0) + " took")) << said.toStdString();
    }
    EXPECT_EQ(logOf("first.log").count("Second start: "), 1);
    EXPECT_EQ(logOf("second.log").count("Second start: "), 1);
    for (QProcess* copy : {onFirst, onSecond}) {
        Signal(copy, SIGTERM);
        EXPECT_TRUE(WaitUntil([&] { return !Running(copy); }, 10000));
    }
}
