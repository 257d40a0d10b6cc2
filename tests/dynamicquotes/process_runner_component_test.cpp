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
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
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

// Ends the test program with a message when the guarded steps hang, so that a deadlock fails at
// once rather than at the test's time-out.
class HangGuard
{
public:
    explicit HangGuard(std::chrono::seconds limit)
        : watcher([this, limit] {
              std::unique_lock lock(mutex);
              if (!changed.wait_for(lock, limit, [this] { return finished; })) {
                  std::fprintf(stderr, "hung: the guarded steps did not end\n");
                  std::_Exit(1);
              }
          })
    {}
    ~HangGuard()
    {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        changed.notify_all();
        watcher.join();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    std::thread watcher;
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
    EXPECT_LT(timer.elapsed(), 15000); // long before the children's own end, also on a busy machine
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

TEST(ProcessRunnerComponent, ARunFromInsideTheLineHandlerIsRefusedAndNeverHangs)
{
    // The worker waits for the handler, so the run cannot end while the handler runs, stopped or
    // not: a start from there is refused like any start during a run.
    HangGuard guard(std::chrono::seconds(60));
    for (const bool stopFirst : {true, false}) {
        for (const bool dontWait : {false, true}) {
            Recorder recorder;
            std::optional<bool> inner;
            recorder.runner.SetOnProcessLine([&](QObject*) {
                recorder.lines.push_back(recorder.runner.CurrentLine().toStdString());
                if (inner)
                    return;
                if (stopFirst)
                    recorder.runner.Stop();
                inner = recorder.runner.Run("echo inner", dontWait);
                recorder.runner.Stop();
            });
            ASSERT_TRUE(recorder.runner.Run("sh -c \"echo outer; exec sleep 30\""));
            EXPECT_EQ(inner, false) << stopFirst << dontWait;
            EXPECT_EQ(recorder.Messages(),
                      std::vector<std::string>{"Not allowed to execute a new thread until current one is stopped."});
            EXPECT_EQ(recorder.exits, 1);
            // The component works on afterwards.
            ASSERT_TRUE(recorder.runner.Run("echo after"));
            EXPECT_EQ(recorder.lines, (Lines{"outer", "after"}));
        }
    }
}

TEST(ProcessRunnerComponent, AStopFromAnotherThreadNeverReachesTheNextRun)
{
    // A stopper thread ends every long run. The main thread starts the next run the moment Run
    // returns, while the stopper may still be inside Stop: that run must still be watched to its
    // end, with every line, its own exit code, and its child gone once Run returns.
    Recorder recorder;
    std::mutex mutex;
    std::condition_variable changed;
    int stopsWanted = 0;
    bool finished = false;
    std::thread stopper([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopsWanted > 0 || finished; });
            if (finished)
                return;
            --stopsWanted;
            lock.unlock();
            recorder.runner.Stop();
            lock.lock();
        }
    });
    recorder.runner.SetOnProcessLine([&](QObject*) {
        recorder.lines.push_back(recorder.runner.CurrentLine().toStdString());
        if (recorder.lines.back() == "long") {
            std::lock_guard lock(mutex);
            ++stopsWanted;
            changed.notify_all();
        }
    });
    for (int round = 0; round < 25; ++round) {
        ASSERT_TRUE(recorder.runner.Run("sh -c \"echo long; exec sleep 30\""));
        recorder.lines.clear();
        ASSERT_TRUE(recorder.runner.Run("sh -c \"echo $$; echo a; sleep 0.01; echo b; exit 7\"")) << round;
        ASSERT_EQ(recorder.lines.size(), 3u) << round;
        EXPECT_EQ(Lines(recorder.lines.begin() + 1, recorder.lines.end()), (Lines{"a", "b"}));
        EXPECT_EQ(recorder.runner.roExitCode(), 7u);
        EXPECT_FALSE(probe::IsAlive(std::stoi(recorder.lines.front())));
        recorder.lines.clear();
    }
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    changed.notify_all();
    stopper.join();
    EXPECT_EQ(recorder.exits, 50);
}

TEST(ProcessRunnerComponent, RunNeverReturnsWhileItsChildRunsWhateverTheStops)
{
    // Stops rain in from another thread at random moments, each meant for the run that is
    // current as it begins. Whichever run they meet, Run in wait mode returns only once its child
    // is gone, ended by a stop or at its own end, and never refuses to start.
    Recorder recorder;
    std::atomic<bool> finished{false};
    std::thread stopper([&] {
        std::mt19937 random(3);
        while (!finished) {
            recorder.runner.Stop();
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        }
    });
    for (int round = 0; round < 200; ++round) {
        recorder.lines.clear();
        const std::string command = "sh -c \"echo $$; sleep 0.00" + std::to_string(round % 10) + "; exit 7\"";
        ASSERT_TRUE(recorder.runner.Run(command.c_str())) << round;
        EXPECT_NE(recorder.runner.roExitCode(), WynAppRunner::kStillActive) << round;
        if (!recorder.lines.empty()) {
            EXPECT_FALSE(probe::IsAlive(std::stoi(recorder.lines.front()))) << round;
        }
    }
    finished = true;
    stopper.join();
    EXPECT_EQ(recorder.exits, 200);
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
    // A pipe that the stopped processes still held went to the drain, which lets go of it once
    // they are gone.
    EXPECT_TRUE(
        probe::Eventually([&] { return probe::ZombieChildren() == 0 && probe::OpenDescriptorCount() == descriptors; }));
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

TEST(ProcessRunnerComponent, AChildLeftRunningKeepsWritingAndIsReapedWhenItEnds)
{
    // Once told to go, the child writes far more than a pipe holds and then marks its end in a
    // file: a pipe that nobody reads would block it, a closed one would kill it.
    const auto folder = std::filesystem::temp_directory_path() / ("vl-left-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string go = (folder / "go").string();
    const std::string done = (folder / "done").string();
    // The child's first write leaves a line unfinished, which the end of the watch delivers.
    const std::string command = "sh -c \"printf '%s\\npartial' $$; while [ ! -e " + go +
                                " ]; do sleep 0.01; done; yes 0123456789 | head -n 20000 && touch " + done + "\"";
    const struct
    {
        const char* name;
        void (*leave)(std::unique_ptr<TWynAppRunner>& runner);
    } cases[] = {
        {"a stop without kill",
         [](std::unique_ptr<TWynAppRunner>& runner) {
             runner->SetKillThreadOnExit(false);
             EXPECT_TRUE(runner->Stop());
         }},
        // The worker is told to terminate during the watch: it closes the run without ending
        // the child.
        {"the component destroyed", [](std::unique_ptr<TWynAppRunner>& runner) { runner.reset(); }},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(go);
        std::filesystem::remove(done);
        auto runner = std::make_unique<TWynAppRunner>();
        // A long idle poll, and the stop only once the watch is back in it after the first line:
        // the watch then wakes to the output that follows the stop, which must go to the drain and
        // not to a main thread that takes no lines here.
        runner->SetSleepTime(2000);
        Lines lines;
        std::atomic<int> ticks{0};
        int ticksAtLine = 0;
        runner->SetOnTick([&](QObject*) { ++ticks; });
        runner->SetOnProcessLine([&](QObject*) {
            lines.push_back(runner->CurrentLine().toStdString());
            ticksAtLine = ticks;
        });
        ASSERT_TRUE(runner->Run(QString::fromStdString(command), true));
        ASSERT_TRUE(probe::Eventually([&] {
            QCoreApplication::processEvents();
            return !lines.empty();
        }));
        ASSERT_TRUE(probe::Eventually([&] { return ticks > ticksAtLine; }));
        const pid_t child = std::stoi(lines.front());
        c.leave(runner);
        EXPECT_TRUE(probe::IsAlive(child)) << c.name;
        std::ofstream{go};
        EXPECT_TRUE(probe::Eventually([&] { return std::filesystem::exists(done); }, 20000)) << c.name;
        EXPECT_TRUE(probe::Eventually([&] { return !probe::IsAlive(child) && probe::ZombieChildren() == 0; }))
            << c.name;
        if (probe::IsAlive(child))
            kill(child, SIGKILL);
    }
    std::filesystem::remove_all(folder);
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
