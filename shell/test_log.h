// Diagnostic lines for the tests that run the real program: each is appended to the file that
// VISTALOOM_DEBUG_LOG names; without that variable nothing is written.
#pragma once

#include <chrono>

class QString;

void WriteTestLog(const QString& text);
// "Timing: STEP 12.345 ms": how long a step of the start-up or of a screen build took.
void WriteTestLogTiming(const char* step, std::chrono::nanoseconds time);
