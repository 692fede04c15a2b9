/*
 * Reads a friend list entry from JSON, leaving the look fields to readProfileLook, and tells from
 * the status and the two request flags whether it is a confirmed friend.
 */
#include "app/models/friend_info.h"

#include "app/models/profile_look.h"

namespace quatrima {

using namespace json_read;

FriendInfo FriendInfo::fromJson(const nlohmann::json& map) {
  FriendInfo entry;
  entry.userId = readText(map, {"userId", "id"});
  entry.name = readText(map, {"name", "displayName", "display_name", "username"});
  entry.username = readText(map, {"username"});
  entry.status = readText(map, {"status"});
  entry.online = readTrueOnly(map, {"online"});
  entry.lastSeenAt = readDate(map, {"lastSeenAt", "last_seen_at"});
  entry.incoming = readTrueOnly(map, {"incoming"});
  entry.outgoing = readTrueOnly(map, {"outgoing"});
  readProfileLook(entry, map);
  return entry;
}

bool FriendInfo::accepted() const {
  // Has to come before the flag test, since a blocked entry with no open request would pass there
  // as a friend.
  if (status == "blocked") return false;
  if (status == "accepted") return true;
  // Entries without a status are friends unless a request is still open.
  return !incoming && !outgoing;
}

}  // namespace quatrima
