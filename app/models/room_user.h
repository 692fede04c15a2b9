// One member connection of the open room; also the caller and callee of a friend call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/date_time.h"
#include "app/models/immutable_list.h"
#include "app/models/json_read.h"

namespace quatrima {

struct RoomUser {
  std::string id;  // connection id (compared with the state's clientId); empty when offline
  std::string userId;
  std::string name;
  std::string username;
  std::optional<std::string> channelId;  // the voice channel the member is in
  std::optional<std::int64_t> voiceStartedAt;
  bool muted = false;
  bool pttIdle = false;  // a push-to-talk user not holding the key
  bool deafened = false;
  bool speaking = false;
  std::string role = "member";
  std::string nameColor{kDefaultColor};
  std::string avatarColor{kDefaultColor};
  std::string avatarImage;
  std::string statusText;
  std::string presenceStatus = "online";
  bool online = false;
  std::optional<DateTime> lastSeenAt;
  std::optional<std::string> platform;  // lower case: "linux", "windows", "web", "android"...
  bool soundStageAllowed = true;
  bool sendMessagesAllowed = true;
  bool joinVoiceAllowed = true;
  bool manageMessagesAllowed = false;
  bool manageChannelsAllowed = false;
  bool manageTimedMessagesAllowed = false;
  bool managePermissionsAllowed = false;
  bool invisibleVoiceAllowed = false;
  bool invisibleVoiceEnabled = false;

  // Raises JsonTypeError when "voiceStartedAt" is present and not a number.
  static RoomUser read(json_read::View map);
  static RoomUser fromJson(const nlohmann::json& map);

  bool operator==(const RoomUser&) const = default;
};

// The member list after a roster: members whose connection went away stay listed, offline, in
// their place, so the list does not jump around as people come and go. Incoming entries without
// a user id are dropped (unless `previous` is empty, when `incoming` is taken as it came). The
// result holds the very incoming members, so a roster of hundreds copies none of them, and
// shares `previous`'s chunks where the members are the very same. `previousListsEachUserOnce`
// tells that `previous` came out of this merge (from a `previous` that was not empty), so that
// a roster of the same users in the same order, the usual case, is taken without indexing it.
ImmutableList<RoomUser> mergeRoomMemberPresence(const ImmutableList<RoomUser>& previous,
                                                const ImmutableList<RoomUser>& incoming,
                                                bool previousListsEachUserOnce = false);

}  // namespace quatrima
