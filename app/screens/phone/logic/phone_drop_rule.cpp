/*
 * Looks the open chat's user up in the current friend list and returns that entry only while it is
 * accepted, so a stale page yields no target.
 */
#include "app/screens/phone/logic/phone_drop_rule.h"

namespace quatrima::phone {

std::optional<FriendInfo> phoneDropTarget(const std::vector<FriendInfo>& friends,
                                          const std::optional<std::string>& openChatUserId, bool communicationMuted) {
  if (!openChatUserId || communicationMuted) return std::nullopt;
  for (const FriendInfo& entry : friends) {
    if (entry.userId == *openChatUserId) return entry.accepted() ? std::optional<FriendInfo>(entry) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace quatrima::phone
