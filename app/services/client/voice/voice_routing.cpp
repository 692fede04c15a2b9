/*
 * Works out playback gain and microphone routing from the state passed in, keeping nothing between
 * calls. The gain looks up the member by connection id and then its stored volume by key; the
 * routing looks up the tournament role. Whatever is missing falls back to a default: full volume,
 * or "unassigned".
 */
#include "app/services/client/voice/voice_routing.h"

#include <algorithm>
#include <cmath>


namespace quatrima {

std::string volumeKey(const RoomUser& member) { return member.userId.empty() ? "client:" + member.id : member.userId; }

const RoomUser* roomUserByClientId(const QuatrimaState& state, const std::string& clientId) {
  for (const RoomUser& user : state.users()) {
    if (user.id == clientId) return &user;
  }
  return nullptr;
}

double peerPlaybackGain(const QuatrimaState& state, const std::string& clientId) {
  if (state.deafened()) return 0;
  double percent = 100;
  if (const RoomUser* member = roomUserByClientId(state, clientId)) {
    if (const double* stored = state.userVolumes().find(volumeKey(*member))) percent = *stored;
  }
  // 250 percent gives 2.5 and is cut to 2.0. A value that is not finite is caught first, since
  // clamping would let NaN through.
  return std::isfinite(percent) ? std::clamp(percent / 100, 0.0, 2.0) : 1.0;
}

std::string tournamentRoleForClientId(const QuatrimaState& state, const std::string& clientId) {
  if (!state.voiceChannelId()) return "unassigned";
  for (const TournamentMember& member : state.tournamentMembers()) {
    if (member.channelId == *state.voiceChannelId() && member.id == clientId) return member.tournamentRole;
  }
  return "unassigned";
}

bool shouldSendMicToPeerInTournament(const QuatrimaState& state, const std::string& clientId, bool ownManagementTalk) {
  if (!ownManagementTalk) return true;
  // An "unassigned" peer gets no microphone here, just like a player.
  const std::string role = tournamentRoleForClientId(state, clientId);
  return role == "management" || role == "referee";
}

}  // namespace quatrima
