// A message-box fake for tests: installs itself for its lifetime, records every request and
// answers from a queue (an empty queue declines: Ok, No or Cancel as the buttons allow). What
// `whileShown` does runs while a box is up, as work that the box's own message loop runs.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "platform/message_box.h"

namespace vl::test {

class RecordingMessageBoxes final : public MessageBoxes
{
public:
    RecordingMessageBoxes() : previous_(InstallMessageBoxes(this)) {}
    ~RecordingMessageBoxes() override { InstallMessageBoxes(previous_); }
    RecordingMessageBoxes(const RecordingMessageBoxes&) = delete;
    RecordingMessageBoxes& operator=(const RecordingMessageBoxes&) = delete;

    MessageAnswer Show(const MessageRequest& request) override
    {
        requests.push_back(request);
        if (whileShown)
            whileShown();
        if (!answers.empty()) {
            MessageAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return DeclinedAnswer(request.buttons);
    }

    std::vector<MessageRequest> requests;
    std::deque<MessageAnswer> answers;
    std::function<void()> whileShown;

private:
    MessageBoxes* previous_;
};

} // namespace vl::test
