// The message boxes of the program: QMessageBox, always with plain text, over the active window.
#pragma once

#include "platform/message_box.h"

namespace vl {

class QtMessageBoxes final : public MessageBoxes
{
public:
    MessageAnswer Show(const MessageRequest& request) override;
};

} // namespace vl
