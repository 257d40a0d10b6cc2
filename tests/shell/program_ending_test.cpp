// The run's ending state: from the moment a session-end signal arrives, before the event loop
// has delivered it, no message box is shown and every question takes its declined answer.
#include "shell/program_ending.h"

#include "platform/message_box.h"
#include "platform/process_setup.h"
#include "tests/support/recording_message_boxes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// In a process of its own, since the signal stays pending for the rest of it.
void AskAfterASignalNobodyDeliveredYet()
{
    InstallSessionEndHandlers();
    vl::test::RecordingMessageBoxes boxes;
    boxes.answers = {vl::MessageAnswer::Yes, vl::MessageAnswer::Ok};
    ProgramEnding ending;
    raise(SIGTERM);
    const vl::MessageAnswer answer = vl::AskQuestion("Go on?", vl::MessageButtons::YesNo, "Vistaloom");
    vl::ShowMessage("Something to say");
    std::fprintf(stderr, "answer %s, boxes shown %zu\n", answer == vl::MessageAnswer::No ? "No" : "not No",
                 boxes.requests.size());
    std::_Exit(0);
}

} // namespace

TEST(ProgramEndingDeathTest, ASignalNotYetDeliveredHoldsBackEveryBoxAndDeclinesEveryQuestion)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(AskAfterASignalNobodyDeliveredYet(), testing::ExitedWithCode(0), "answer No, boxes shown 0");
}
