// Session-end signals: a main thread that never acts on them still ends, after the emergency undo.
// An exit() that the program did not ask for (Qt's, when the X server goes) runs the undo first.
#include "platform/process_setup.h"

#include <QCoreApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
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
