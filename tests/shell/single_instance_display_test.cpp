// The single-instance guard with the real program under Xvfb: whatever the running copy's mode, a
// first copy that is frozen, dies during a hand-over or loses its lock file leaves one copy that
// every later start reaches. Also a later start without XDG_RUNTIME_DIR, as cron or ssh make it.
#include "tests/shell/program_runner.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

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
    if (!WaitUntil([&] { return !Running(later); }, 9000)) {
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
            const QString socket = runner.RuntimeFolder() + "/Vistaloom-" + QString::number(getuid());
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
            EXPECT_TRUE(WaitUntil([&] { return !Running(stopped); }, 3000)) << name;
            if (c.fault == Fault::Frozen) {
                // The second start gives up waiting and goes on as a first copy.
                EXPECT_TRUE(WaitUntil([&] { return runner.Log().count("Relayout:") == 2; }, 25000))
                    << name << runner.Log().toStdString();
            } else {
                WaitUntil([] { return false; }, 1000);
            }
            Signal(first, SIGKILL);
            first->waitForFinished(5000);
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
    first->waitForFinished(5000);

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
