// Where files dropped on the phone-size flow go: to the friend whose chat page is open, never to
// the friend the desktop layout has selected. Nothing while the home page shows, once that
// friendship has ended (the entry is blocked, a request or gone from the list), or while the
// user may not write to anyone. A refused drop is dropped without a message, as on the desktop.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/models/friend_info.h"

namespace quatrima::phone {

// `openChatUserId`: the friend of the open chat page, none on the home page.
std::optional<FriendInfo> phoneDropTarget(const std::vector<FriendInfo>& friends,
                                          const std::optional<std::string>& openChatUserId, bool communicationMuted);

}  // namespace quatrima::phone
