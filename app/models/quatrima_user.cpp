#include "app/models/quatrima_user.h"

namespace quatrima {

using namespace json_read;

QuatrimaUser QuatrimaUser::fromJson(const nlohmann::json& map) {
  QuatrimaUser user;
  user.userId = readText(map, {"id"});
  user.username = readText(map, {"username"});
  user.displayName = readText(map, {"displayName", "display_name", "username"});
  user.statusText = readText(map, {"statusText", "status_text"});
  user.avatarColor = readText(map, {"avatarColor", "avatar_color"}, kDefaultColor);
  user.avatarImage = readText(map, {"avatarImage", "avatar_image"});
  user.nameColor = readText(map, {"nameColor", "name_color"}, kDefaultColor);
  user.presenceStatus = readText(map, {"presenceStatus", "presence_status"}, "online");
  // Either spelling may say false; a user hides the last-seen time when any of them does.
  user.showLastSeen =
      readFalseOnly(map, {"showLastSeen"}) && readFalseOnly(map, {"show_last_seen"});
  user.lastSeenAt = readDate(map, {"lastSeenAt", "last_seen_at"});
  user.systemRole = readText(map, {"systemRole", "system_role"}, "user");
  return user;
}

QuatrimaUser QuatrimaUser::copyWith(bool newShowLastSeen,
                                    std::optional<std::string> newPresenceStatus) const {
  QuatrimaUser copy = *this;
  copy.showLastSeen = newShowLastSeen;
  if (newPresenceStatus) copy.presenceStatus = std::move(*newPresenceStatus);
  return copy;
}

}  // namespace quatrima
