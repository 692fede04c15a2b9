// The member list of the open room joined with its live roster.
#pragma once

#include <vector>

#include "app/models/immutable_list.h"
#include "app/models/room_user.h"

namespace quatrima {

// `members` as the member list sent them, where each member without a connection id whose user
// has live connections in `roster` becomes one entry per connection (in roster order): the
// connection's id, voice channel, voice start, mute, deafen and speaking, its platform (else the
// member's), online and not idle, with everything else from the member. Roster entries of users
// the member list does not name are left out.
std::vector<RoomUser> mergeMemberListWithRoster(const std::vector<RoomUser>& members, const ImmutableList<RoomUser>& roster);

}  // namespace quatrima
