// Session-end signals: a main thread that never acts on them still ends, after the emergency undo.
// An exit() that the program did not ask for (Qt's, when the X server goes) runs the undo first.
#include "platform/process_setup.h"

#include <QCoreApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace {

void ReportUndo()
{
    std::fputs("emergency undo ran\n", stderr);
}

// The main thread is stuck (in a wait that nothing ends) when the signal arrives.
void StuckMainThreadGetsSignal(int signalNumber)
{
    SetEmergencyUndo(&ReportUndo);
    SessionEndSignals sessionSignals;
    raise(signalNumber);
    for (;;)
        pause();
}

// An undo that never ends: it waits for a lock that the stuck main thread holds.
std::mutex heldByTheMainThread;

void UndoWaitingForTheMainThread()
{
    std::fputs("emergency undo began\n", stderr);
    const std::lock_guard lock(heldByTheMainThread);
}

void StuckMainThreadHoldsWhatTheUndoWaitsFor()
{
    // A limit of the test's own: a watchdog that waits for the undo is ended by this alarm.
    alarm(60);
    const std::lock_guard lock(heldByTheMainThread);
    SetEmergencyUndo(&UndoWaitingForTheMainThread);
    SessionEndSignals sessionSignals;
    raise(SIGTERM);
    for (;;)
        pause();
}

// As in the program: the undo set, the signals installed, and later exit functions of others.
void ExitOnTheMainThread()
{
    SetEmergencyUndo(&ReportUndo);
    SessionEndSignals sessionSignals;
    std::atexit([] { std::fputs("a later exit function ran\n", stderr); });
    std::exit(3);
}

} // namespace

TEST(SessionEndSignalsDeathTest, AnExitOnTheMainThreadUndoesTheDisplayFirstAndEndsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitOnTheMainThread(), testing::ExitedWithCode(EXIT_FAILURE),
                testing::AllOf(testing::HasSubstr("emergency undo ran"),
                               testing::Not(testing::HasSubstr("a later exit function ran"))));
}

TEST(SessionEndSignalsDeathTest, StuckMainThreadEndsAfterTheGraceTimeWithTheDisplayUndone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT})
        EXPECT_EXIT(StuckMainThreadGetsSignal(signalNumber), testing::KilledBySignal(signalNumber),
                    "emergency undo ran")
            << signalNumber;
}

TEST(SessionEndSignalsDeathTest, TheWatchdogEndsTheProcessWhateverTheUndoIsDoing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StuckMainThreadHoldsWhatTheUndoWaitsFor(), testing::KilledBySignal(SIGTERM), "emergency undo began");
}
