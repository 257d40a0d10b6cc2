#include "shell/program_ending.h"

#include "platform/message_box.h"
#include "platform/process_setup.h"

namespace {

// Main thread only, like the boxes and the locks that ask.
ProgramEnding* current = nullptr;

} // namespace

ProgramEnding::ProgramEnding() : previous_(current)
{
    current = this;
    vl::WithholdMessagesWhile(&ProgramEnding::HasBegun);
}

ProgramEnding::~ProgramEnding()
{
    current = previous_;
    if (current == nullptr)
        vl::WithholdMessagesWhile(nullptr);
}

void ProgramEnding::Begin()
{
    if (current != nullptr)
        current->begun_ = true;
}

bool ProgramEnding::HasBegun()
{
    // A signal counts before the event loop has delivered it: the box it would close is not shown.
    return current != nullptr && (current->begun_ || SessionEndSignals::Pending());
}
