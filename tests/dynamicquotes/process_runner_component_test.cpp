// The process-runner component with its worker thread, driven from the main thread as the
// dynamic quotes drive it.
#include "dynamicquotes/process_runner_component.h"
#include "tests/support/recording_message_boxes.h"

#include "tests/dynamicquotes/process_probe.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <random>
#include <sys/resource.h>
#include <thread>

namespace {

using Lines = std::vector<std::string>;

// A component as the main window sets it up, recording what reaches the main thread.
struct Recorder
{
    Recorder()
    {
        runner.SetWindowShowState(ShowWindow_Hidden);
        runner.SetOnProcessLine([this](QObject*) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            lines.push_back(runner.CurrentLine().toStdString());
        });
        runner.SetOnProcessExits([this](QObject*) { ++exits; });
    }

    // Lets the main thread run until the worker has reported the end of the run.
    bool WaitForExits(int count)
    {
        QElapsedTimer timer;
        timer.start();
        while (exits < count && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return exits == count;
    }

    // Starts a child that prints its process id first, and returns that id once it arrived.
    pid_t StartAndReadPid(const char* command)
    {
        if (!runner.Run(command, true))
            return 0;
        probe::Eventually([&] {
            QCoreApplication::processEvents();
            return !lines.empty();
        });
        return lines.empty() ? 0 : std::stoi(lines.front());
    }

    TWynAppRunner runner;
    Lines lines;
    std::atomic<int> exits{0};
    vl::test::RecordingMessageBoxes boxes;

    std::vector<std::string> Messages() const
    {
        std::vector<std::string> texts;
        for (const auto& request : boxes.requests)
            texts.push_back(request.text);
        return texts;
    }
};

void ProcessEventsFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(ProcessRunnerComponent, RunWithWaitReturnsEveryLineCutAsTheChildWroteIt)
{
    const struct
    {
        const char* command;
        Lines lines;
    } cases[] = {
        {"sh -c \"printf 'a\\r\\nb'\"", {"a", "b"}},
        {"sh -c \"printf 'a\\n\\nb'\"", {"a", "b"}},
        {"sh -c \"printf 'a\\r\\n\\r\\nb'\"", {"a", "", "b"}},
        {"sh -c \"printf '%2500s' '' | tr ' ' x\"", {std::string(1999, 'x'), std::string(500, 'x')}},
        {"sh -c \"echo first; sleep 0.3; printf 'partial'\"", {"first", "partial"}},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        ASSERT_TRUE(recorder.runner.Run(c.command));
        // Everything, the last partial line included, arrived before Run returned.
        EXPECT_EQ(recorder.lines, c.lines) << c.command;
        EXPECT_EQ(recorder.exits, 1) << c.command;
        EXPECT_FALSE(recorder.runner.IsRunning());
    }
}

TEST(ProcessRunnerComponent, RunWithWaitDoesNotSpin)
{
    Recorder recorder;
    const double before = probe::ProcessorSeconds();
    ASSERT_TRUE(recorder.runner.Run("sleep 1"));
    EXPECT_LT(probe::ProcessorSeconds() - before, 0.5); // a busy wait would take the whole second
}

TEST(ProcessRunnerComponent, ASecondRunWhileOneIsRunningShowsTheMessageAndLeavesTheChild)
{
    Recorder recorder;
    EXPECT_FALSE(recorder.runner.IsRunning()); // before any run
    const pid_t child = recorder.StartAndReadPid("sh -c \"echo $$; exec sleep 30\"");
    ASSERT_GT(child, 0);
    EXPECT_TRUE(recorder.runner.IsRunning());

    EXPECT_FALSE(recorder.runner.Run("echo second"));
    EXPECT_EQ(recorder.Messages(),
              std::vector<std::string>{"Not allowed to execute a new thread until current one is stopped."});
    EXPECT_TRUE(probe::IsAlive(child));
    EXPECT_TRUE(recorder.runner.IsRunning());

    EXPECT_TRUE(recorder.runner.Stop());
    EXPECT_TRUE(recorder.WaitForExits(1));
}

TEST(ProcessRunnerComponent, StopEndsTheWholeGroupQuicklyAndReportsTheExitOnce)
{
    Recorder recorder;
    const pid_t group = recorder.StartAndReadPid("sh -c \"echo $$; sleep 30 & sleep 30\"");
    ASSERT_GT(group, 0);

    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(recorder.runner.Stop());
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_FALSE(recorder.runner.IsRunning());
    EXPECT_TRUE(probe::Eventually([&] { return probe::LiveGroupMembers(group) == 0; }));
    EXPECT_TRUE(recorder.WaitForExits(1));
    ProcessEventsFor(200);
    EXPECT_EQ(recorder.exits, 1);
    EXPECT_EQ(recorder.runner.roExitCode(), 143u); // ended by the close request (SIGTERM)
}

TEST(ProcessRunnerComponent, StopEndsAChildThatIgnoresTheCloseRequest)
{
    Recorder recorder;
    const pid_t group = recorder.StartAndReadPid("sh -c \"trap '' TERM; echo $$; sleep 30 & wait\"");
    ASSERT_GT(group, 0);
    EXPECT_TRUE(recorder.runner.Stop());
    EXPECT_TRUE(probe::Eventually([&] { return probe::LiveGroupMembers(group) == 0; }));
    EXPECT_TRUE(recorder.WaitForExits(1));
    EXPECT_EQ(recorder.runner.roExitCode(), 1u);
}

TEST(ProcessRunnerComponent, ARunRightAfterAStopStarts)
{
    // What "appcap" does with a run still going: stop it, then run and wait.
    Recorder recorder;
    ASSERT_TRUE(recorder.runner.Run("sleep 30", true));
    recorder.runner.Stop();
    ASSERT_TRUE(recorder.runner.Run("echo next"));
    EXPECT_EQ(recorder.lines, Lines{"next"});
    EXPECT_EQ(recorder.exits, 2);
    EXPECT_TRUE(recorder.Messages().empty());
}

TEST(ProcessRunnerComponent, StopsRacingNaturalEndsLeaveNothingBehind)
{
    const int descriptors = probe::OpenDescriptorCount();
    {
        Recorder recorder;
        std::mt19937 random(7);
        const int runs = 30;
        for (int run = 0; run < runs; ++run) {
            const std::string command = "sh -c \"echo x; sleep 0.0" + std::to_string(run % 5) + "\"";
            const int delay = static_cast<int>(random() % 60);
            // Stops come from another thread while the main thread waits in Run.
            std::thread stopper([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                recorder.runner.Stop();
            });
            const bool started = recorder.runner.Run(command.c_str());
            stopper.join();
            ASSERT_TRUE(started);
            ASSERT_TRUE(recorder.WaitForExits(run + 1));
            EXPECT_LE(recorder.lines.size(), 1u);
            recorder.lines.clear();
        }
        ProcessEventsFor(100);
        EXPECT_EQ(recorder.exits, runs);
        EXPECT_TRUE(recorder.Messages().empty());
    }
    EXPECT_EQ(probe::ZombieChildren(), 0);
    EXPECT_EQ(probe::OpenDescriptorCount(), descriptors);
}

TEST(ProcessRunnerComponent, StopWithoutKillLeavesTheChildRunningAndReportsItsExit)
{
    Recorder recorder;
    recorder.runner.SetKillThreadOnExit(false);
    const pid_t child = recorder.StartAndReadPid("sh -c \"echo $$; exec sleep 30\"");
    ASSERT_GT(child, 0);
    EXPECT_TRUE(recorder.runner.Stop());
    EXPECT_TRUE(recorder.WaitForExits(1));
    EXPECT_FALSE(recorder.runner.IsRunning());
    EXPECT_TRUE(probe::IsAlive(child));
    kill(child, SIGKILL);
    // The worker reaps a left child once it ends.
    EXPECT_TRUE(probe::Eventually([&] { return !probe::IsAlive(child) && probe::ZombieChildren() == 0; }));
}

TEST(ProcessRunnerComponent, AChildThatCannotStartGivesFalseAndItsErrors)
{
    Recorder recorder;
    int errors = 0;
    recorder.runner.SetOnError([&](QObject*) { ++errors; });
    EXPECT_FALSE(recorder.runner.Run("vl-no-such-program"));
    EXPECT_FALSE(recorder.runner.IsRunning());
    EXPECT_TRUE(recorder.runner.roAnyErrors());
    EXPECT_EQ(recorder.runner.roErrorStrings(), "Unable to create process:\r\nNo such file or directory");
    EXPECT_EQ(recorder.runner.roErrorStrings(), "");
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(recorder.exits, 0);
}

TEST(ProcessRunnerComponent, PropertiesReadWhatWasSet)
{
    TWynAppRunner runner;
    EXPECT_EQ(runner.WindowShowState(), ShowWindow_Normal);
    EXPECT_TRUE(runner.RedirectStdio());
    EXPECT_TRUE(runner.KillThreadOnExit());
    EXPECT_EQ(runner.SleepTime(), 50);
    EXPECT_EQ(runner.roRunningTime(), 0.0);
    runner.SetWindowShowState(ShowWindow_Paneled);
    EXPECT_EQ(runner.WindowShowState(), ShowWindow_Paneled);
    runner.SetRawWindowShowState(5); // not in the table
    EXPECT_EQ(runner.WindowShowState(), ShowWindow_Normal);
    runner.SetPriority(ProcessPriority_High);
    EXPECT_EQ(runner.Priority(), ProcessPriority_High);
    runner.SetRawPriority(0x4000);
    EXPECT_EQ(runner.Priority(), ProcessPriority_Normal);
    runner.SetAppName(QString(1200, QChar('a')));
    EXPECT_EQ(runner.AppName().size(), 999);
    runner.SetTempDir(QString(300, QChar('t')));
    EXPECT_EQ(runner.TempDir().size(), 259);
}

TEST(ProcessRunnerComponent, PriorityChangesReachTheRunningChild)
{
    Recorder recorder;
    const pid_t child = recorder.StartAndReadPid("sh -c \"echo $$; exec sleep 30\"");
    ASSERT_GT(child, 0);
    recorder.runner.SetPriority(ProcessPriority_Idle);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(child)), 19);
    recorder.runner.Stop();
    EXPECT_TRUE(recorder.WaitForExits(1));
}

TEST(ProcessRunnerComponent, DestroyingItNeverDeadlocks)
{
    // Never run: the suspended worker ends cleanly.
    {
        TWynAppRunner runner;
    }
    // A worker blocked on handing a line to a main thread that never takes it.
    {
        TWynAppRunner runner;
        runner.SetOnProcessLine([](QObject*) {});
        ASSERT_TRUE(runner.Run("sh -c \"yes | head -n 1000\"", true));
    }
    EXPECT_TRUE(probe::Eventually([] { return probe::ZombieChildren() == 0; }));
}

TEST(ProcessRunnerComponent, RunWithWaitStillDeliversWhenTheApplicationQuits)
{
    Recorder recorder;
    QTimer::singleShot(50, [] { QCoreApplication::exit(0); });
    ASSERT_TRUE(recorder.runner.Run("sh -c \"sleep 0.3; echo one; echo two\""));
    EXPECT_EQ(recorder.lines, (Lines{"one", "two"}));
    // Let the next event loop run normally again.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
}

} // namespace
