// The server's room, channel and member messages, decoded. Every user object is read through
// the profile cache, so a message that leaves profile keys out still shows the user as last seen.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/channel_info.h"
#include "app/models/profile_cache.h"
#include "app/models/repeated_list.h"
#include "app/models/room_summary.h"
#include "app/models/room_user.h"
#include "app/models/tournament_member.h"

namespace quatrima {

class RosterReads;

// "roomList": the user's rooms in the server's order.
struct RoomListMessage {
  std::vector<RoomSummary> rooms;
  static RoomListMessage fromJson(const nlohmann::json& frame);
};

// "roomArchived": another client of the account, or the server, changed a room's archive flag.
struct RoomArchivedMessage {
  std::string roomId;  // trimmed, upper case
  bool archived = false;
  static RoomArchivedMessage fromJson(const nlohmann::json& frame);
};

// "roomJoined": the room the user is now in.
struct RoomJoinedMessage {
  // A missing id, name or role reads as "null", as the server's own text form of a missing value.
  std::string roomId;
  std::string roomName;
  std::string role;
  std::vector<ChannelInfo> channels;
  bool frozen = false;
  static RoomJoinedMessage fromJson(const nlohmann::json& frame);
};

// "roomClosed", "kicked" and "banned": the user is no longer in the open room.
struct RoomLeftMessage {
  std::string message;
  static RoomLeftMessage fromJson(const nlohmann::json& frame);
};

// "roomOwnershipTransferred".
struct RoomOwnershipMessage {
  std::string newOwnerId;
  std::string newOwnerUsername;
  static RoomOwnershipMessage fromJson(const nlohmann::json& frame);
};

// "channels": the open room's channel list.
struct ChannelsMessage {
  std::vector<ChannelInfo> channels;
  static ChannelsMessage fromJson(const nlohmann::json& frame);
};

// "memberPermissionsUpdated": only the two revocations the status line names matter here.
struct MemberPermissionsMessage {
  bool joinVoiceRevoked = false;
  bool sendMessagesRevoked = false;
  static MemberPermissionsMessage fromJson(const nlohmann::json& frame);
};

// "tournamentTalk": who a tournament manager talks to; none removes the banner.
struct TournamentTalkMessage {
  std::string channelId;
  std::optional<std::string> target;
  // Raises JsonTypeError when "target" is present and not a text.
  static TournamentTalkMessage fromJson(const nlohmann::json& frame);
};

// "memberList": every member of the open room, connected or not.
struct MemberListMessage {
  // The member objects as sent, for the activity snapshot they carry: inside the frame read,
  // which outlives the message.
  const nlohmann::json* raw = nullptr;
  std::vector<RoomUser> members;
  static MemberListMessage fromJson(const nlohmann::json& frame, ProfileCache& profiles);
};

// "roster": the live connections of the open room.
struct RosterMessage {
  // The user objects as sent, for the activity snapshot they carry: a list inside the frame read,
  // valid while the frame is (a roster read as a repeat of the one before is read whole first).
  std::function<json_read::View()> usersAsSent;
  ImmutableList<RoomUser> users;
  // App version of each connection id ("unknown" when none or empty was sent).
  std::vector<std::pair<std::string, std::string>> appVersions;
  // Read with RosterReads, which found the same connections with the same app versions as in
  // the roster before: `appVersions` was not read again and is empty.
  bool appVersionsKept = false;
  // False when read with RosterReads and no member carries an "appActivity" other than null.
  bool appActivityReported = true;
  std::vector<RoomUser> screenShares;
  // None when "hiddenVoicePeerIds" is not a list.
  std::optional<std::vector<std::string>> hiddenVoicePeerIds;
  std::vector<TournamentMember> tournamentMembers;
  // With `reads`, members unchanged since the roster before are taken from it (see RosterReads).
  static RosterMessage read(json_read::View frame, ProfileCache& profiles, bool readScreenShares,
                           RosterReads* reads = nullptr);
  // The same for a roster frame as the dispatcher hands it, whole or as a repeat of the one
  // before; `frame` must outlive the message.
  static RosterMessage read(json_read::ListFrame& frame, ProfileCache& profiles, bool readScreenShares,
                           RosterReads& reads);
  static RosterMessage fromJson(const nlohmann::json& frame, ProfileCache& profiles, bool readScreenShares,
                                RosterReads* reads = nullptr) {
    return read(json_read::View(frame), profiles, readScreenShares, reads);
  }
};

}  // namespace quatrima
