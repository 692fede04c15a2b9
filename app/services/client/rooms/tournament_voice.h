// Tournament voice roles, read from the state snapshot: which channel the user talks in, who
// manages it, and each member's side. Screens read the same answers the client acts on.
#pragma once

#include <optional>
#include <string>

#include "app/models/quatrima_state.h"

namespace quatrima {

// The open room's channel `id`, or nullptr for none, an empty id or an unknown one.
const ChannelInfo* channelById(const QuatrimaState& state, const std::optional<std::string>& id);
const ChannelInfo* activeVoiceChannelInfo(const QuatrimaState& state);
bool inTournamentVoiceChannel(const QuatrimaState& state);
// Room owners and admins shape tournament channels.
bool canManageTournamentStructure(const QuatrimaState& state);
// "A", "B", "management", "referee" or "unassigned".
std::string tournamentRoleForUser(const QuatrimaState& state, const std::optional<std::string>& channelId,
                                  const std::optional<std::string>& userId);
std::string myTournamentVoiceRole(const QuatrimaState& state);
bool isTournamentVoiceManagement(const QuatrimaState& state);

}  // namespace quatrima
