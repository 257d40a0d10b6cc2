/*
 * Checks the free message functions against the recording fake. While a fake exists, ShowMessage
 * and AskQuestion go to it: it records each request and answers from its queue, then declines once
 * the queue is empty. With no fake, the text goes to standard error and questions are declined. A
 * predicate given to WithholdMessagesWhile drops requests while it returns true.
 */
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include "tests/support/recording_message_boxes.h"

namespace {

using vl::MessageAnswer;
using vl::MessageButtons;
using vl::MessageKind;

TEST(MessageBox, FakeRecordsMessagesAndAnswersQuestions)
{
    vl::test::RecordingMessageBoxes boxes;
    // Only the text, kind and title are passed, yet the request records an Ok button.
    vl::ShowMessage("Error: Could not find the media folder", MessageKind::Error, "Vistaloom");
    boxes.answers.push_back(MessageAnswer::Yes);
    EXPECT_EQ(vl::AskQuestion("Go on?", MessageButtons::YesNo), MessageAnswer::Yes);
    // The queued Yes was used up by the question before, so the fake falls back to declining,
    // which is Cancel for OkCancel.
    EXPECT_EQ(vl::AskQuestion("Go on?", MessageButtons::OkCancel), MessageAnswer::Cancel);

    ASSERT_EQ(boxes.requests.size(), 3u);
    EXPECT_EQ(boxes.requests[0].title, "Vistaloom");
    EXPECT_EQ(boxes.requests[0].text, "Error: Could not find the media folder");
    EXPECT_EQ(boxes.requests[0].kind, MessageKind::Error);
    EXPECT_EQ(boxes.requests[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(boxes.requests[1].kind, MessageKind::Question);
    EXPECT_EQ(boxes.requests[1].buttons, MessageButtons::YesNo);
}

TEST(MessageBox, FakesNestAndTheDefaultDeclinesQuestions)
{
    {
        vl::test::RecordingMessageBoxes outer;
        {
            // The innermost fake takes the requests; once it is destroyed, the outer one receives
            // them again.
            vl::test::RecordingMessageBoxes inner;
            vl::ShowMessage("inner");
            EXPECT_EQ(inner.requests.size(), 1u);
        }
        vl::ShowMessage("outer");
        EXPECT_EQ(outer.requests.size(), 1u);
    }
    // Without a screen: the message goes to standard error and a question is declined.
    testing::internal::CaptureStderr();
    EXPECT_EQ(vl::AskQuestion("Overwrite <b>x</b>?", MessageButtons::YesNo, "Title"), MessageAnswer::No);
    EXPECT_EQ(vl::AskQuestion("Go on?", MessageButtons::OkCancel), MessageAnswer::Cancel);
    vl::ShowMessage("done");
    const std::string printed = testing::internal::GetCapturedStderr();
    // The title is printed before the text with a colon and a space, and the markup is kept as
    // written.
    EXPECT_NE(printed.find("Title: Overwrite <b>x</b>?"), std::string::npos) << printed;
    EXPECT_NE(printed.find("done"), std::string::npos) << printed;
}

// This is a global so that the capture-free predicate lambda can read it.
bool withheld = false;

TEST(MessageBox, WithheldMessagesAreAnsweredAsDeclinedWithoutABox)
{
    vl::test::RecordingMessageBoxes boxes;
    vl::WithholdMessagesWhile([] { return withheld; });
    withheld = true;
    vl::ShowMessage("not shown");
    boxes.answers.push_back(MessageAnswer::Yes);
    // Withheld questions are declined without reaching the fake, so the queued Yes stays for the
    // later question.
    EXPECT_EQ(vl::AskQuestion("Go on?", MessageButtons::YesNo), MessageAnswer::No);
    EXPECT_EQ(vl::AskQuestion("Go on?", MessageButtons::OkCancel), MessageAnswer::Cancel);
    EXPECT_TRUE(boxes.requests.empty());
    withheld = false;
    EXPECT_EQ(vl::AskQuestion("Go on?", MessageButtons::YesNo), MessageAnswer::Yes);
    // Clearing the predicate ends withholding even though withheld is true again, so this message
    // becomes the second recorded request.
    vl::WithholdMessagesWhile(nullptr);
    withheld = true;
    vl::ShowMessage("shown");
    EXPECT_EQ(boxes.requests.size(), 2u);
}

} // namespace
