// Session-end signals: a main thread that never acts on them still ends, after the emergency undo.
#include "platform/process_setup.h"

#include <QCoreApplication>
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

} // namespace

TEST(SessionEndSignalsDeathTest, StuckMainThreadEndsAfterTheGraceTimeWithTheDisplayUndone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT})
        EXPECT_EXIT(StuckMainThreadGetsSignal(signalNumber), testing::KilledBySignal(signalNumber),
                    "emergency undo ran")
            << signalNumber;
}
