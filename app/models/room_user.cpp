#include "app/models/room_user.h"

#include <unordered_map>
#include <unordered_set>

#include "app/models/ascii_case.h"
#include "app/models/profile_look.h"
#include "app/models/text_units.h"

namespace quatrima {

using namespace json_read;

namespace {

std::optional<std::string> readPlatform(View map) {
  const View value = firstPresent(map, {"platform"});
  if (!value) return std::nullopt;
  const std::string text = textForm(value);
  const std::string_view trimmed = trimWhitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return asciiLower(trimmed);
}

RoomUser offlineEntryFrom(const RoomUser& member) {
  RoomUser offline = member;  // keeps identity, looks, last-seen time and permissions
  offline.id.clear();
  offline.channelId.reset();
  offline.voiceStartedAt.reset();
  offline.platform.reset();
  offline.muted = false;
  offline.pttIdle = false;
  offline.deafened = false;
  offline.speaking = false;
  offline.online = false;
  offline.presenceStatus = "offline";
  return offline;
}

std::optional<std::string> readPlatform(const nlohmann::json& map) { return readPlatform(View(map)); }

// The member in `map`, a nlohmann value or a view.
template <class Map>
RoomUser readUserFrom(const Map& map) {
  RoomUser user;
  user.id = readText(map, {"id"});
  user.userId = readText(map, {"userId", "user_id"});
  user.name = readText(map, {"name", "displayName", "display_name", "username"});
  user.username = readText(map, {"username", "accountName"});
  user.channelId = readOptionalText(map, {"channelId"});
  user.voiceStartedAt = readTruncatedWhole(map, {"voiceStartedAt"});
  user.muted = readTrueOnly(map, {"muted"});
  user.pttIdle = readTrueOnly(map, {"pttIdle"});
  user.deafened = readTrueOnly(map, {"deafened"});
  user.speaking = readTrueOnly(map, {"speaking"});
  user.role = readText(map, {"role"}, "member");
  readProfileLook(user, map);
  user.presenceStatus = readText(map, {"presenceStatus", "presence_status"}, "online");
  // Older servers send no "online"; a member with a live connection id is online then.
  user.online = hasKey(map, "online") ? readTrueOnly(map, {"online"}) : !user.id.empty();
  user.lastSeenAt = readDate(map, {"lastSeenAt", "last_seen_at"});
  user.platform = readPlatform(map);
  user.soundStageAllowed = readFalseOnly(map, {"soundStageAllowed"});
  user.sendMessagesAllowed = readFalseOnly(map, {"sendMessagesAllowed"});
  user.joinVoiceAllowed = readFalseOnly(map, {"joinVoiceAllowed"});
  user.manageMessagesAllowed = readTrueOnly(map, {"manageMessagesAllowed"});
  user.manageChannelsAllowed = readTrueOnly(map, {"manageChannelsAllowed"});
  user.manageTimedMessagesAllowed = readTrueOnly(map, {"manageTimedMessagesAllowed"});
  user.managePermissionsAllowed = readTrueOnly(map, {"managePermissionsAllowed"});
  user.invisibleVoiceAllowed = readTrueOnly(map, {"invisibleVoiceAllowed"});
  user.invisibleVoiceEnabled = readTrueOnly(map, {"invisibleVoiceEnabled"});
  return user;
}

}  // namespace

RoomUser RoomUser::read(View map) { return readUserFrom(map); }

RoomUser RoomUser::fromJson(const nlohmann::json& map) { return readUserFrom(map); }

namespace {

// Whether both list the same user ids, none empty, in the same order.
bool sameUsersInOrder(const ImmutableList<RoomUser>& previous, const ImmutableList<RoomUser>& incoming) {
  if (previous.size() != incoming.size()) return false;
  for (std::size_t index = 0; index < previous.size(); ++index) {
    const std::string& userId = incoming[index].userId;
    if (userId.empty() || userId != previous[index].userId) return false;
  }
  return true;
}

}  // namespace

ImmutableList<RoomUser> mergeRoomMemberPresence(const ImmutableList<RoomUser>& previous,
                                                const ImmutableList<RoomUser>& incoming,
                                                bool previousListsEachUserOnce) {
  if (previous.empty()) return incoming;

  std::vector<std::shared_ptr<const RoomUser>> merged;
  if (previousListsEachUserOnce && sameUsersInOrder(previous, incoming)) {
    // Each incoming member takes its own place and nobody went offline: the general case below
    // gives exactly `incoming`.
    merged.reserve(incoming.size());
    for (std::size_t index = 0; index < incoming.size(); ++index) merged.push_back(incoming.sharedAt(index));
    return ImmutableList<RoomUser>::ofShared(std::move(merged), previous);
  }

  // Incoming members by user id, in first-seen order; a repeated id updates the earlier slot.
  std::vector<std::size_t> incomingOrder;
  std::unordered_map<std::string_view, std::size_t> incomingSlot;
  incomingSlot.reserve(incoming.size());
  for (std::size_t index = 0; index < incoming.size(); ++index) {
    const RoomUser& member = incoming[index];
    if (member.userId.empty()) continue;
    const auto [slot, added] = incomingSlot.emplace(member.userId, incomingOrder.size());
    if (added) {
      incomingOrder.push_back(index);
    } else {
      incomingOrder[slot->second] = index;
    }
  }

  // Each previous member in its place: the incoming member of the same user, else the previous
  // one gone offline; then the incoming members of new users.
  merged.reserve(previous.size() + incomingOrder.size());
  std::vector<bool> taken(incomingOrder.size(), false);
  std::unordered_set<std::string_view> seen;
  seen.reserve(previous.size());
  for (const RoomUser& member : previous) {
    if (member.userId.empty() || !seen.insert(member.userId).second) continue;
    const auto slot = incomingSlot.find(member.userId);
    if (slot != incomingSlot.end() && !taken[slot->second]) {
      taken[slot->second] = true;
      merged.push_back(incoming.sharedAt(incomingOrder[slot->second]));
    } else {
      merged.push_back(std::make_shared<const RoomUser>(offlineEntryFrom(member)));
    }
  }
  for (std::size_t i = 0; i < incomingOrder.size(); ++i) {
    if (!taken[i]) merged.push_back(incoming.sharedAt(incomingOrder[i]));
  }
  return ImmutableList<RoomUser>::ofShared(std::move(merged), previous);
}

}  // namespace quatrima
