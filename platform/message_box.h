// The message-box interface. The program installs the Qt implementation at start-up; tests install
// a recording fake; without either, messages go to standard error and questions are declined. Texts
// are UTF-8 and always shown as plain text.
#pragma once

#include <string>

namespace vl {

enum class MessageKind { Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageAnswer { Ok, Cancel, Yes, No };

struct MessageRequest
{
    std::string title; // empty: the application's name
    std::string text;
    MessageKind kind = MessageKind::Information;
    MessageButtons buttons = MessageButtons::Ok;
};

class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    // Shows the message modally and returns the button chosen; closing the box counts as Cancel
    // (OK/Cancel), No (Yes/No) or Ok (a lone OK button).
    virtual MessageAnswer Show(const MessageRequest& request) = 0;
};

// What a box closed without pressing a button answers: Cancel, No, or Ok for a lone OK button.
MessageAnswer DeclinedAnswer(MessageButtons buttons);

// The installed implementation (the standard-error one when none is installed).
MessageBoxes& CurrentMessageBoxes();
// Installs `boxes` (nullptr: the standard-error one) and returns what was installed before, so a
// caller can put it back. The caller keeps ownership; `boxes` must outlive its installation.
MessageBoxes* InstallMessageBoxes(MessageBoxes* boxes);

// While `withheld` answers true, ShowMessage and AskQuestion show nothing and answer as a box closed
// without a choice (nullptr: never). The program withholds its boxes once it has begun to end.
void WithholdMessagesWhile(bool (*withheld)());

// A message with an OK button.
void ShowMessage(const std::string& text, MessageKind kind = MessageKind::Information, const std::string& title = {});
// A question with Yes/No or OK/Cancel buttons; returns the answer.
MessageAnswer AskQuestion(const std::string& text, MessageButtons buttons, const std::string& title = {},
                          MessageKind kind = MessageKind::Question);

} // namespace vl
