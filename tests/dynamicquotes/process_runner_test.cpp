// The runner core on its own, driven the way the worker and a stopping thread drive it.
#include "dynamicquotes/process_runner.h"

#include "platform/bound_child.h"
#include "tests/dynamicquotes/process_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

using Lines = std::vector<std::string>;

class RecordingRunner : public WynAppRunner
{
public:
    void NotifyLine(const char* line) override
    {
        std::lock_guard guard(mutex);
        lines.push_back(line);
    }
    void NotifyProcessBegins() override { ++begins; }
    void NotifyProcessExits() override { ++exits; }
    void NotifyError() override { ++errors; }

    Lines TakeLines()
    {
        std::lock_guard guard(mutex);
        return std::exchange(lines, {});
    }

    std::atomic<int> begins{0};
    std::atomic<int> exits{0};
    std::atomic<int> errors{0};

private:
    std::mutex mutex;
    Lines lines;
};

// One whole run on this thread: start, watch to the end, clean up, as the worker does.
Lines RunToEnd(RecordingRunner& runner, const char* commandLine)
{
    EXPECT_TRUE(runner.Spawn(commandLine)) << runner.TakeErrorText();
    runner.WatchUntilDone();
    runner.Cleanup(true, -1);
    return runner.TakeLines();
}

TEST(ProcessRunnerLineSplitter, CutsLinesAsTheOutputArrives)
{
    const std::string full(1998, 'x');
    struct Case
    {
        const char* name;
        std::vector<std::string> reads;
        Lines lines;
    } cases[] = {
        {"CR LF", {"a\r\nb"}, {"a", "b"}},
        {"lone LF", {"a\nb\n"}, {"a", "b"}},
        {"LFs after a line end add nothing", {"a\n\n\nb"}, {"a", "b"}},
        {"CR LF CR LF gives one empty line", {"a\r\n\r\nb"}, {"a", "", "b"}},
        {"CR CR gives one empty line", {"a\r\rb"}, {"a", "", "b"}},
        {"LF CR gives one empty line", {"a\n\rb"}, {"a", "", "b"}},
        {"a leading LF is an empty line", {"\nx"}, {"", "x"}},
        {"CR and LF in two reads", {"a\r", "\nb"}, {"a", "b"}},
        {"a partial line waits for the next read", {"ab", "c\n"}, {"abc"}},
        {"2500 characters", {std::string(2500, 'x')}, {std::string(1999, 'x'), std::string(500, 'x')}},
        // A character that meets a full line is dropped whole, never cut in two.
        {"a full line never cuts a character",
         {full + "\xC3\xA9"
                 "y"},
         {full, "y"}},
        {"nor one whose bytes come in two reads", {full + "\xC3", "\xA9y"}, {full, "y"}},
        {"nor a three-byte one", {full.substr(1) + "\xE2\x82", "\xACy"}, {full.substr(1), "y"}},
        // Not UTF-8 (Windows-1252): a byte from 0xC2 up is a letter of its own, and the line is
        // full with it; the 2000th character is the one lost.
        {"a Windows-1252 letter ends a full line", {full + "\xE9yz"}, {full + "\xE9", "z"}},
        {"and the same in two reads", {full + "\xC3", "yz"}, {full + "\xC3", "z"}},
        {"a lone lead byte at the end of the output", {full + "\xC3"}, {full + "\xC3"}},
    };
    for (const Case& c : cases) {
        RecordingRunner runner;
        ASSERT_TRUE(runner.CreatePipes());
        for (const std::string& read : c.reads)
            runner.FeedOutput(read.c_str());
        runner.FlushLine();
        EXPECT_EQ(runner.TakeLines(), c.lines) << c.name;
    }
}

TEST(ProcessRunnerLineSplitter, AZeroByteEndsWhatThatReadGives)
{
    RecordingRunner runner;
    const Lines lines = RunToEnd(runner, "sh -c \"printf 'ab\\000cd\\n'; sleep 0.3; printf 'ef\\n'\"");
    EXPECT_EQ(lines, (Lines{"abef"}));
}

TEST(ProcessRunner, RunsAChildToItsEndAndReportsItOnce)
{
    RecordingRunner runner;
    const Lines lines = RunToEnd(runner, "sh -c \"printf 'one\\r\\ntwo'; exit 3\"");
    EXPECT_EQ(lines, (Lines{"one", "two"})); // the second from the clean-up
    EXPECT_EQ(runner.exitCode, 3u);
    EXPECT_EQ(runner.begins, 1);
    EXPECT_EQ(runner.exits, 1);
    EXPECT_FALSE(runner.running);
    EXPECT_FALSE(runner.handlesOpen);
    EXPECT_EQ(runner.windowProcessId, 0u); // no window of a child is ever known here
}

TEST(ProcessRunner, AnEmptyCommandLineRunsTheLastOneAgain)
{
    RecordingRunner runner;
    EXPECT_EQ(RunToEnd(runner, "echo again"), Lines{"again"});
    EXPECT_EQ(RunToEnd(runner, ""), Lines{"again"});
    EXPECT_EQ(RunToEnd(runner, nullptr), Lines{"again"});
    EXPECT_STREQ(runner.ComlineArgs, "echo again");
}

TEST(ProcessRunner, QuotesGroupWordsAndAProgramNameWithASpaceIsQuoted)
{
    const auto folder = std::filesystem::temp_directory_path() / ("vl runner " + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto tool = folder / "my tool";
    std::ofstream(tool) << "#!/bin/sh\necho \"$0\"\nfor a; do echo \"[$a]\"; done\n";
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);

    RecordingRunner runner;
    WynAppRunner::CopyText(runner.AppName, WynAppRunner::kAppNameSize, tool.string());
    const Lines lines = RunToEnd(runner, "one \"two  three\" \"\"");
    EXPECT_EQ(lines, (Lines{tool.string(), "[one]", "[two  three]", "[]"}));
    std::filesystem::remove_all(folder);
}

TEST(ProcessRunner, GivesTheChildItsEnvironmentAndFolder)
{
    RecordingRunner runner;
    WynAppRunner::CopyText(runner.EnvironmentStrings, WynAppRunner::kEnvironmentSize,
                           "VL_ONE=1\r\nVL_TWO=two words\nPATH=/usr/bin:/bin");
    WynAppRunner::CopyText(runner.CurrentDir, WynAppRunner::kCurrentDirSize, "/usr");
    const Lines lines = RunToEnd(runner, "sh -c \"echo $VL_ONE; echo $VL_TWO; pwd; echo ${HOME:-none}\"");
    EXPECT_EQ(lines, (Lines{"1", "two words", "/usr", "none"}));
}

TEST(ProcessRunner, EveryLineEndInTheEnvironmentEndsAValue)
{
    // The child shows each value's bytes in hexadecimal, so that a CR left in a value cannot hide
    // behind the line splitter.
    RecordingRunner runner;
    WynAppRunner::CopyText(runner.EnvironmentStrings, WynAppRunner::kEnvironmentSize,
                           "VL_A=1\r\nVL_B=b\rVL_C=c\nVL_D=d\r");
    const Lines lines =
        RunToEnd(runner, "/bin/sh -c \"for v in $VL_A $VL_B $VL_C $VL_D; do printf %s $v | od -An -tx1; "
                         "done\"");
    EXPECT_EQ(lines, (Lines{" 31", " 62", " 63", " 64"}));
}

TEST(ProcessRunner, TheChildReadsNothingAndInheritsNoDescriptor)
{
    // Opened without close-on-exec, as code elsewhere in the program might.
    const int stray = open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    RecordingRunner runner;
    EXPECT_EQ(RunToEnd(runner, "cat"), Lines{}); // a child that reads its input ends at once
    EXPECT_EQ(runner.exitCode, 0u);
    EXPECT_EQ(RunToEnd(runner, "sh -c \"ls /proc/$$/fd\""), (Lines{"0", "1", "2"}));
    close(stray);
}

TEST(ProcessRunner, AChildThatClosesItsOutputIsWatchedWithoutSpinning)
{
    RecordingRunner runner;
    const double before = probe::ProcessorSeconds();
    EXPECT_EQ(RunToEnd(runner, "sh -c \"echo bye; exec >&- 2>&-; sleep 1\""), Lines{"bye"});
    EXPECT_LT(probe::ProcessorSeconds() - before, 0.5); // polling a hung-up pipe would take the second
    EXPECT_EQ(runner.exitCode, 0u);
}

TEST(ProcessRunner, ReportsWhatCannotBeStarted)
{
    const int descriptors = probe::OpenDescriptorCount();
    RecordingRunner runner;
    EXPECT_FALSE(runner.Spawn("vl-no-such-program --flag"));
    EXPECT_EQ(runner.TakeErrorText(), "Unable to create process:\r\nNo such file or directory");
    EXPECT_EQ(runner.TakeErrorText(), ""); // handed out once
    EXPECT_EQ(runner.errors, 2);
    EXPECT_EQ(runner.begins, 0);
    EXPECT_FALSE(runner.running);

    EXPECT_FALSE(runner.Spawn(std::string(2000, 'x').c_str())); // longer than a command line may be
    EXPECT_EQ(runner.TakeErrorText(), "Unable to create process:\r\nArgument list too long");
    EXPECT_FALSE(runner.Spawn("   "));
    EXPECT_TRUE(runner.HasErrors());
    EXPECT_EQ(probe::OpenDescriptorCount(), descriptors);
}

TEST(ProcessRunner, TheErrorTextHoldsUpTo999Characters)
{
    const struct
    {
        size_t first;
        size_t second;
        bool secondKept;
    } cases[] = {
        {497, 500, true},  // 497 + CR LF + 500 = 999
        {498, 500, false}, // 1000
        {999, 0, false},
    };
    for (const auto& c : cases) {
        RecordingRunner runner;
        const std::string first(c.first, 'a');
        const std::string second(c.second, 'b');
        runner.AddError(first.c_str());
        if (c.second > 0)
            runner.AddError(second.c_str());
        EXPECT_EQ(runner.TakeErrorText(), c.secondKept ? first + "\r\n" + second : first) << c.first;
    }
    RecordingRunner runner;
    runner.AddError(std::string(1000, 'c').c_str()); // alone too long
    EXPECT_EQ(runner.TakeErrorText(), "");
}

TEST(ProcessRunner, TheErrorTextKeepsItsLimit)
{
    RecordingRunner runner;
    const std::string message(600, 'e');
    runner.AddError(message.c_str());
    runner.AddError(message.c_str()); // would pass 999 characters: dropped
    runner.AddError("short");
    EXPECT_EQ(runner.TakeErrorText(), message + "\r\nshort");
    EXPECT_EQ(runner.errors, 3);
}

TEST(ProcessRunner, RefusesASecondStartAndLeavesTheFirstChildAlone)
{
    RecordingRunner runner;
    ASSERT_TRUE(runner.Spawn("sleep 30"));
    const pid_t child = runner.ChildPid();
    EXPECT_FALSE(runner.Spawn("echo second"));
    EXPECT_EQ(runner.TakeErrorText(), "Unable to spawn new process because prior process is still running.");
    EXPECT_TRUE(probe::IsAlive(child));
    // A kill with no time to close ends it at once, with exit code 0.
    runner.killRequested = true;
    runner.Cleanup(true, 0);
    EXPECT_EQ(runner.exitCode, 0u);
    EXPECT_EQ(runner.exits, 1);
    EXPECT_EQ(runner.ChildPid(), 0);
    EXPECT_TRUE(probe::Eventually([&] { return probe::LiveGroupMembers(child) == 0; }));
}

TEST(ProcessRunner, AStopEndsAChildThatIgnoresTheCloseRequestWithExitCode1AndItsOwnChildren)
{
    RecordingRunner runner;
    ASSERT_TRUE(runner.Spawn("sh -c \"trap '' TERM; echo ready; sleep 30 & wait\""));
    const pid_t group = runner.ChildPid();
    while (runner.TakeLines().empty() && runner.Poll()) {
    }
    // The child leads a process group of its own, so the stop reaches what it started.
    EXPECT_EQ(getpgid(group), group);
    pid_t grandchild = 0;
    ASSERT_TRUE(probe::Eventually([&] { return (grandchild = probe::LiveChildOf(group)) != 0; }));
    runner.killRequested = true;
    const auto begin = std::chrono::steady_clock::now();
    runner.Cleanup(true, 100);
    // Long before the child's own end (its sleep of 30 s), also on a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(15));
    EXPECT_EQ(runner.exitCode, 1u);
    EXPECT_EQ(runner.exits, 1);
    EXPECT_TRUE(probe::Eventually([&] { return probe::LiveGroupMembers(group) == 0; }));
    EXPECT_TRUE(probe::Eventually([&] { return !probe::IsAlive(grandchild); }));
    if (probe::IsAlive(grandchild))
        kill(grandchild, SIGKILL);
}

TEST(ProcessRunner, OutputALeftChildWroteNeverReachesTheNextRun)
{
    RecordingRunner runner;
    ASSERT_TRUE(runner.Spawn("sh -c \"echo leftover; exec sleep 30\""));
    // Written, never read.
    const auto waiting = [&] {
        int count = 0;
        ioctl(runner.stdoutRead, FIONREAD, &count);
        return count;
    };
    ASSERT_TRUE(probe::Eventually([&] { return waiting() == 9; }));
    runner.killRequested = true;
    runner.Cleanup(true, 0);
    runner.TakeLines();
    EXPECT_EQ(RunToEnd(runner, "echo second"), Lines{"second"});
    EXPECT_EQ(runner.exits, 2);
}

TEST(ProcessRunner, AStopReachesAChildThatLeftItsProcessGroup)
{
    // The child joins the test's own group: only a signal to the child itself reaches it.
    RecordingRunner runner;
    ASSERT_TRUE(
        runner.Spawn("perl -e \"setpgrp(0, getpgrp(getppid())) or die; $| = 1; print qq(moved\\n); sleep 30\""));
    const pid_t child = runner.ChildPid();
    while (runner.TakeLines().empty() && runner.Poll()) {
    }
    ASSERT_EQ(getpgid(child), getpgrp());
    runner.killRequested = true;
    runner.Cleanup(true, 100);
    EXPECT_FALSE(probe::IsAlive(child));
    EXPECT_NE(runner.exitCode, WynAppRunner::kStillActive);
    if (probe::IsAlive(child))
        kill(child, SIGKILL);
}

TEST(ProcessRunner, AStopOrCleanUpMeantForARunLeavesTheNextOneAlone)
{
    RecordingRunner runner;
    ASSERT_TRUE(runner.Spawn("sh -c \"sleep 30\""));
    const uint64_t first = runner.CurrentRun();
    runner.RequestStop(first, true);
    runner.WatchUntilDone();
    runner.CleanupRun(first, true, 100);
    EXPECT_EQ(runner.exits, 1);

    // The first run's stopper is late: its request and clean-up arrive during the second run.
    ASSERT_TRUE(runner.Spawn("sh -c \"echo a; sleep 0.2; echo b; exit 7\""));
    runner.RequestStop(first, true);
    runner.CleanupRun(first, true, 0);
    EXPECT_FALSE(runner.killRequested);
    EXPECT_TRUE(runner.running);
    runner.WatchUntilDone();
    runner.Cleanup(true, -1);
    EXPECT_EQ(runner.TakeLines(), (Lines{"a", "b"}));
    EXPECT_EQ(runner.exitCode, 7u);
    EXPECT_EQ(runner.exits, 2);
}

TEST(ProcessRunner, APriorityChangeReachesARunningChild)
{
    RecordingRunner runner;
    ASSERT_TRUE(runner.Spawn("sleep 30"));
    runner.SetPriorityClass(0x40); // idle
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(runner.ChildPid())), 19);
    runner.killRequested = true;
    runner.Cleanup(true, 0);
}

TEST(ProcessRunner, StopsRacingTheWatchFinishEachRunOnce)
{
    const int descriptors = probe::OpenDescriptorCount();
    RecordingRunner runner;
    std::mt19937 random(42);
    const int runs = 40;
    for (int run = 0; run < runs; ++run) {
        const std::string command = "sh -c \"echo x; sleep 0.0" + std::to_string(run % 4) + "\"";
        ASSERT_TRUE(runner.Spawn(command.c_str()));
        const pid_t group = runner.ChildPid();
        std::thread watcher([&] {
            runner.WatchUntilDone();
            runner.Cleanup(true, -1);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
        runner.killRequested = true;
        runner.Cleanup(true, 100);
        watcher.join();
        EXPECT_EQ(runner.exits, run + 1);
        EXPECT_LE(runner.TakeLines().size(), 1u);
        EXPECT_FALSE(runner.handlesOpen);
        EXPECT_TRUE(probe::Eventually([&] { return probe::LiveGroupMembers(group) == 0; }));
    }
    EXPECT_EQ(runner.begins, runs);
    // A pipe that the stopped processes still held went to the drain, which lets go of it once
    // they are gone.
    EXPECT_TRUE(
        probe::Eventually([&] { return probe::ZombieChildren() == 0 && probe::OpenDescriptorCount() == descriptors; }));
}

// The runner host (runner_host.cpp) running `command`: its pid and its child's, 0 when either
// could not be had.
struct Host
{
    pid_t pid = 0;
    pid_t child = 0;
};

Host StartHost(const char* command, bool fromAThread)
{
    Host host;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return host;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    std::string program = VL_RUNNER_HOST, line = command, thread = "from-a-thread";
    char* arguments[] = {program.data(), line.data(), fromAThread ? thread.data() : nullptr, nullptr};
    const int error = posix_spawn(&host.pid, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (error != 0)
        host.pid = 0;
    std::string text;
    char c;
    while (read(ends[0], &c, 1) == 1 && c != '\n')
        text += c;
    close(ends[0]);
    host.child = static_cast<pid_t>(std::atoi(text.c_str()));
    return host;
}

TEST(ProcessRunner, AChildEndsWithTheProgramThatStartedItWhenThatIsKilled)
{
    for (bool fromAThread : {false, true}) {
        const Host host = StartHost("sleep 987654", fromAThread);
        ASSERT_GT(host.pid, 0);
        ASSERT_GT(host.child, 0) << fromAThread;
        // The thread that asked for the start may end: only the program's end ends the child.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(probe::IsAlive(host.child)) << fromAThread;
        kill(host.pid, SIGKILL);
        waitpid(host.pid, nullptr, 0);
        EXPECT_TRUE(probe::Eventually([&] { return !probe::IsAlive(host.child); })) << fromAThread;
        if (probe::IsAlive(host.child))
            kill(host.child, SIGKILL);
    }
}

TEST(ProcessRunner, EndedRunsLeaveTheGroupsThatAnEmergencyExitKills)
{
    // An ended child leaves the table of process groups that a way out on any thread kills: after
    // more short runs than it has places, the group of a child that started a program of its own
    // in the background is still in it, and the emergency kill ends that program too.
    RecordingRunner runner;
    for (int run = 0; run < 80; ++run)
        RunToEnd(runner, "true");
    ASSERT_TRUE(runner.Spawn("sh -c \"sleep 987650 & echo ready; exec sleep 987649\""));
    const pid_t group = runner.ChildPid();
    while (runner.TakeLines().empty() && runner.Poll()) {
    }
    pid_t background = 0;
    ASSERT_TRUE(probe::Eventually([&] { return (background = probe::LiveChildOf(group)) != 0; }));
    KillBoundChildGroups();
    EXPECT_TRUE(probe::Eventually([&] { return !probe::IsAlive(background); }));
    // What the kill missed ends here (the child is not reaped yet: its group id is still its own).
    killpg(group, SIGKILL);
    runner.WatchUntilDone();
    runner.Cleanup(true, -1);
}

TEST(ProcessRunner, LookupTablesGiveIndicesAndZeroForUnknownValues)
{
    EXPECT_EQ(FindRawShowStateIndex(0), 3);
    EXPECT_EQ(FindRawShowStateIndex(kShowPaneled), 4);
    EXPECT_EQ(FindRawShowStateIndex(5), 0);
    EXPECT_EQ(FindRawPriorityIndex(0x100), 3);
    EXPECT_EQ(FindRawPriorityIndex(0x8000), 0);
}

TEST(ProcessRunner, CopiedTextsKeepTheirLimitsAndWholeCharacters)
{
    char buffer[6];
    WynAppRunner::CopyText(buffer, sizeof buffer, "abcdefgh");
    EXPECT_STREQ(buffer, "abcde");
    WynAppRunner::CopyText(buffer, sizeof buffer, "abcd\xC3\xA9");
    EXPECT_STREQ(buffer, "abcd");
}

} // namespace
