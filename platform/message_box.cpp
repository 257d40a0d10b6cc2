/*
 * Sends every message and question to one installed MessageBoxes implementation, kept in an atomic
 * pointer that starts at, and falls back to, a printer to standard error. ShowMessage and
 * AskQuestion both go through Ask, which first calls the function set by WithholdMessagesWhile;
 * while that answers true nothing is shown, and the answer is what DeclinedAnswer gives for the
 * buttons.
 */
#include "platform/message_box.h"

#include <atomic>
#include <cstdio>

namespace vl {
namespace {

// Without a screen to show it on, a message is still worth a line on standard error.
class StandardErrorMessageBoxes final : public MessageBoxes
{
public:
    MessageAnswer Show(const MessageRequest& request) override
    {
        const char* label = request.kind == MessageKind::Error     ? "Error"
                            : request.kind == MessageKind::Warning ? "Warning"
                                                                   : "Message";
        // An empty title drops its separator as well: kind Error, title "" and text "Disk full"
        // print "Error: Disk full".
        std::fprintf(stderr, "%s: %s%s%s\n", label, request.title.c_str(), request.title.empty() ? "" : ": ",
                     request.text.c_str());
        std::fflush(stderr);
        return DeclinedAnswer(request.buttons);
    }
};

StandardErrorMessageBoxes standardErrorBoxes;
std::atomic<MessageBoxes*> installedBoxes{&standardErrorBoxes};
std::atomic<bool (*)()> withheldWhile{nullptr};

MessageAnswer Ask(const MessageRequest& request)
{
    // Loaded once, so the test and the call use the same function even when another thread
    // replaces it.
    if (bool (*withheld)() = withheldWhile.load(); withheld != nullptr && withheld())
        return DeclinedAnswer(request.buttons);
    return CurrentMessageBoxes().Show(request);
}

} // namespace

MessageAnswer DeclinedAnswer(MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::OkCancel:
        return MessageAnswer::Cancel;
    case MessageButtons::YesNo:
        return MessageAnswer::No;
    case MessageButtons::Ok:
        break;
    }
    return MessageAnswer::Ok;
}

MessageBoxes& CurrentMessageBoxes()
{
    return *installedBoxes.load();
}

MessageBoxes* InstallMessageBoxes(MessageBoxes* boxes)
{
    MessageBoxes* previous = installedBoxes.exchange(boxes != nullptr ? boxes : &standardErrorBoxes);
    // The fallback is reported as nullptr, which InstallMessageBoxes turns back into the fallback,
    // so the result can be passed straight back to restore it.
    return previous == &standardErrorBoxes ? nullptr : previous;
}

void WithholdMessagesWhile(bool (*withheld)())
{
    withheldWhile = withheld;
}

void ShowMessage(const std::string& text, MessageKind kind, const std::string& title)
{
    Ask({title, text, kind, MessageButtons::Ok});
}

MessageAnswer AskQuestion(const std::string& text, MessageButtons buttons, const std::string& title, MessageKind kind)
{
    return Ask({title, text, kind, buttons});
}

} // namespace vl
