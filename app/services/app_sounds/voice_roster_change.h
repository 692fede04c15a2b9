// Announcing members who join or leave the user's voice channel: each roster is compared with
// the previous one, and at most one change is announced (with the join or leave sound).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/models/room_user.h"

namespace quatrima {

// Connection id to display name of the members in the user's voice channel, in roster order.
using VoiceRosterNames = std::vector<std::pair<std::string, std::string>>;

struct VoiceRosterAnnouncement {
  std::string text;  // "<name> sese katıldı." or "<name> sesten ayrıldı."
  bool joined = false;

  bool operator==(const VoiceRosterAnnouncement&) const = default;
};

struct VoiceRosterChange {
  VoiceRosterNames names;  // replaces the stored names
  std::optional<VoiceRosterAnnouncement> announcement;
};

// Outside a voice channel the names are emptied and nothing is announced. Otherwise the names
// are the roster's members in `voiceChannelId`; the first roster after joining announces
// nothing; later ones announce the first member who joined, else the first who left (the own
// connection never counts).
VoiceRosterChange voiceRosterChange(const VoiceRosterNames& previous, const ImmutableList<RoomUser>& users,
                                    const std::optional<std::string>& voiceChannelId,
                                    const std::optional<std::string>& ownConnectionId);

// Whether `users` has the members in `voiceChannelId` that `before` has, with the same connection
// ids and names in the same order, so that voiceRosterChange would give the same names for both.
// A member that is the very same object in both lists is not looked at: a roster in which one
// member changed costs a step per chunk of the list and a look at that member.
bool sameVoiceMembers(const ImmutableList<RoomUser>& before, const ImmutableList<RoomUser>& users,
                      const std::string& voiceChannelId);

}  // namespace quatrima
