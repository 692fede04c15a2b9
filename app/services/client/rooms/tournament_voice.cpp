/*
 * Works out from a state snapshot which voice channel the user is in and which tournament role
 * they hold there, and keeps the talk target and banner in step with that. The free functions
 * build on each other: the channel lookup feeds the tournament check, the role lookup the
 * management check. They store nothing, so an answer is only as current as the snapshot passed in.
 * The two RoomsModule methods write to the state without notifying.
 */
#include "app/services/client/rooms/tournament_voice.h"

#include "app/models/room_messages.h"
#include "app/services/client/core/module_ports.h"
#include "app/services/client/rooms/rooms_module.h"

namespace quatrima {

namespace {

std::optional<std::string> ownUserId(const QuatrimaState& state) {
  if (!state.user()) return std::nullopt;
  return state.user()->userId;
}

}  // namespace

const ChannelInfo* channelById(const QuatrimaState& state, const std::optional<std::string>& id) {
  if (!id || id->empty()) return nullptr;
  for (const ChannelInfo& channel : state.channels()) {
    if (channel.id == *id) return &channel;
  }
  return nullptr;
}

const ChannelInfo* activeVoiceChannelInfo(const QuatrimaState& state) { return channelById(state, state.voiceChannelId()); }

bool inTournamentVoiceChannel(const QuatrimaState& state) {
  const ChannelInfo* channel = activeVoiceChannelInfo(state);
  return channel != nullptr && channel->kind == "tournament";
}

bool canManageTournamentStructure(const QuatrimaState& state) {
  return state.roomRole() == "owner" || state.roomRole() == "admin";
}

std::string tournamentRoleForUser(const QuatrimaState& state, const std::optional<std::string>& channelId,
                                  const std::optional<std::string>& userId) {
  if (!channelId || !userId || userId->empty()) return "unassigned";
  for (const TournamentMember& member : state.tournamentMembers()) {
    if (member.channelId == *channelId && member.userId == *userId) return member.tournamentRole;
  }
  // An assigned role wins: an admin listed under "A" gets "A". The fallback covers only the user's
  // own id, so another admin without an entry is "unassigned".
  if (userId == ownUserId(state) && canManageTournamentStructure(state)) return "management";
  return "unassigned";
}

std::string myTournamentVoiceRole(const QuatrimaState& state) {
  return tournamentRoleForUser(state, state.voiceChannelId(), ownUserId(state));
}

bool isTournamentVoiceManagement(const QuatrimaState& state) {
  const std::string role = myTournamentVoiceRole(state);
  return role == "management" || role == "referee";
}

void RoomsModule::handleTournamentTalk(const TournamentTalkMessage& message) {
  const auto& voiceChannel = context_.state().voiceChannelId();
  // An empty channel id applies wherever the user is. A named one must match, and never does
  // outside voice.
  if (!message.channelId.empty() && message.channelId != voiceChannel) return;
  QuatrimaStateChanges changes;
  changes.tournamentTalkBannerTarget = message.target;  // none removes the banner
  context_.update(changes);
}

void RoomsModule::clearTournamentTalkKeys() {
  // Makes a repeated call harmless: no second message or voice callback follows.
  if (!context_.state().tournamentTalkTarget()) return;
  QuatrimaStateChanges changes;
  changes.tournamentTalkTarget = std::optional<std::string>{};
  context_.update(changes);
  // Read again after the update, which may have replaced the snapshot.
  const QuatrimaState& state = context_.state();
  if (state.voiceChannelId() && inTournamentVoiceChannel(state) && isTournamentVoiceManagement(state)) {
    context_.send({{"type", "tournamentTalk"}, {"target", nullptr}});
  }
  if (voice_) voice_->tournamentTalkCleared();
}

}  // namespace quatrima
