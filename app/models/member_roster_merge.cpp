/*
 * Groups the roster's connections by user id, then walks the members in their order and puts
 * either a copy of each or one entry per live connection into the result.
 */
#include "app/models/member_roster_merge.h"

#include <string_view>
#include <unordered_map>

namespace quatrima {

namespace {

RoomUser connectionOf(const RoomUser& member, const RoomUser& live) {
  RoomUser entry = member;  // identity, looks, presence text, last seen and the permission flags
  entry.id = live.id;
  entry.channelId = live.channelId;
  entry.voiceStartedAt = live.voiceStartedAt;
  entry.muted = live.muted;
  entry.deafened = live.deafened;
  entry.speaking = live.speaking;
  if (live.platform) entry.platform = live.platform;
  entry.pttIdle = false;
  entry.online = true;
  return entry;
}

}  // namespace

std::vector<RoomUser> mergeMemberListWithRoster(const std::vector<RoomUser>& members, const ImmutableList<RoomUser>& roster) {
  // Connected roster entries by user id, each group in roster order.
  std::unordered_map<std::string_view, std::vector<const RoomUser*>> live;
  for (const RoomUser& entry : roster) {
    // An entry without a connection id is not connected, and one without a user id would otherwise
    // match members whose user id is empty.
    if (!entry.id.empty() && !entry.userId.empty()) live[entry.userId].push_back(&entry);
  }
  std::vector<RoomUser> merged;
  merged.reserve(members.size());
  for (const RoomUser& member : members) {
    // A member that already has a connection id is copied unchanged, even when the roster lists
    // that user.
    const auto connections = member.id.empty() ? live.find(member.userId) : live.end();
    if (connections == live.end()) {
      merged.push_back(member);
      continue;
    }
    for (const RoomUser* connection : connections->second) merged.push_back(connectionOf(member, *connection));
  }
  return merged;
}

}  // namespace quatrima
