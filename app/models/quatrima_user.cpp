/*
 * Builds an account from server JSON and derives changed copies of it; neither function alters an
 * existing object, so a change takes effect only where the caller stores the returned value.
 */
#include "app/models/quatrima_user.h"

#include "app/models/profile_look.h"

namespace quatrima {

using namespace json_read;

QuatrimaUser QuatrimaUser::fromJson(const nlohmann::json& map) {
  QuatrimaUser user;
  user.userId = readText(map, {"id"});
  user.username = readText(map, {"username"});
  user.displayName = readText(map, {"displayName", "display_name", "username"});
  // No other line here sets statusText, avatarColor, avatarImage or nameColor.
  readProfileLook(user, map);
  user.presenceStatus = readText(map, {"presenceStatus", "presence_status"}, "online");
  // Either spelling may say false; a user hides the last-seen time when any of them does.
  user.showLastSeen =
      readFalseOnly(map, {"showLastSeen"}) && readFalseOnly(map, {"show_last_seen"});
  user.lastSeenAt = readDate(map, {"lastSeenAt", "last_seen_at"});
  user.systemRole = readText(map, {"systemRole", "system_role"}, "user");
  return user;
}

// The last-seen setting is always overwritten, so pass the current one to change presence alone.
// An empty string still replaces the presence; only nullopt keeps it.
QuatrimaUser QuatrimaUser::copyWith(bool newShowLastSeen,
                                    std::optional<std::string> newPresenceStatus) const {
  QuatrimaUser copy = *this;
  copy.showLastSeen = newShowLastSeen;
  if (newPresenceStatus) copy.presenceStatus = std::move(*newPresenceStatus);
  return copy;
}

}  // namespace quatrima
