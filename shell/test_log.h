// Diagnostic lines for the tests that run the real program: each is appended to the file that
// VISTALOOM_DEBUG_LOG names; without that variable nothing is written.
#pragma once

class QString;

void WriteTestLog(const QString& text);
