// Whether the room's message pane draws a message as part of the group of the one before it.
#pragma once

#include "app/models/chat_message.h"

namespace quatrima {

// True when `previous` (the message shown just before `message` in time order; nullptr for
// none) has the same author, neither is pinned, `message` is no reply and no timed message,
// `message` came 0 to 300 seconds after `previous`, and both fall on the same local calendar
// day. The pane asks it for each message and for the message after it.
bool continuesMessageGroup(const ChatMessage& message, const ChatMessage* previous);

}  // namespace quatrima
