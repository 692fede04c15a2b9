// The member list, the live roster and the member commands of the open room.
#include "app/models/member_roster_merge.h"
#include "app/models/room_messages.h"
#include "app/models/text_units.h"
#include "app/services/client/core/message_dispatcher.h"
#include "app/services/client/core/module_ports.h"
#include "app/services/client/rooms/rooms_module.h"
#include "app/services/client/rooms/tournament_voice.h"

namespace quatrima {

void RoomsModule::registerMemberHandlers(MessageDispatcher& dispatcher) {
  dispatcher.on("memberList", [this](const nlohmann::json& frame) {
    handleMemberList(MemberListMessage::fromJson(frame, context_.profiles()));
  });
  // A busy room sends the whole roster for every presence change: read in place, and as a repeat
  // of the roster before where only members changed.
  dispatcher.onList("roster", "users", [this](json_read::ListFrame& frame) {
    // `rosterReads_` carries what was read from one roster to the next. onWelcome replaces it with
    // an empty one, so a new connection does not build on the rosters of the old.
    handleRoster(RosterMessage::read(frame, context_.profiles(), context_.capabilities().screenSubscriptions,
                                     rosterReads_));
  });
  dispatcher.on("tournamentTalk", [this](const nlohmann::json& frame) {
    handleTournamentTalk(TournamentTalkMessage::fromJson(frame));
  });
}

// Joins the full member list with the users already in the state, so the result draws on both.
// Peer volumes are applied last, once the merged list is in place.
void RoomsModule::handleMemberList(const MemberListMessage& message) {
  if (memberListeners_) {
    // The callback holds the message by reference, so it may only be called before this handler
    // returns.
    memberListeners_->readAppActivitySnapshot([&message] { return json_read::View(*message.raw); }, true);
  }
  QuatrimaStateChanges changes;
  changes.users = mergeMemberListWithRoster(message.members, context_.state().users());
  context_.update(changes);
  if (voice_) voice_->applyPeerVolumes();
}

// Takes the roster's side facts first, then merges its users into the shown list, and lets voice
// follow at the end. The order matters: the speaking ids must be complete before
// publishSpeakingState, and followRoster runs on the updated state.
void RoomsModule::handleRoster(RosterMessage message) {
  if (memberListeners_) memberListeners_->readAppActivitySnapshot(message.usersAsSent, message.appActivityReported);
  // When the versions are marked as kept, the map stays as it is. Otherwise it is rebuilt, so
  // connections missing from this roster drop out.
  if (!message.appVersionsKept) {
    peerAppVersions_.clear();
    for (const auto& [connectionId, version] : message.appVersions) peerAppVersions_[connectionId] = version;
  }

  const QuatrimaState& state = context_.state();
  if (context_.capabilities().screenSubscriptions) {
    remoteScreenShares_.clear();
    for (const RoomUser& share : message.screenShares) {
      if (share.id != state.clientId()) remoteScreenShares_[share.id] = share;
    }
  }
  // Cleared for every roster, so one without a hidden list leaves nobody hidden.
  hiddenVoicePeerIds_.clear();
  if (message.hiddenVoicePeerIds) hiddenVoicePeerIds_.insert(message.hiddenVoicePeerIds->begin(), message.hiddenVoicePeerIds->end());

  // Only members speaking in our own voice channel light up; a speaker elsewhere does not.
  serverSpeakingIds_.clear();
  for (const RoomUser& user : message.users) {
    // Without a voice channel of our own nobody lights up. If we are in "a", a speaker in "b" is
    // skipped.
    if (!user.speaking || !state.voiceChannelId() || user.channelId != state.voiceChannelId()) continue;
    serverSpeakingIds_.insert(user.id);
    // Stored under both ids, so a lookup by either one works. An empty user id is kept out, as it
    // would match everyone without one.
    if (!user.userId.empty()) serverSpeakingIds_.insert(user.userId);
  }
  // The notices replace the snapshot (status, voice event), so `state` is not read after them.
  if (voiceRosterNotices_) voiceRosterNotices_->voiceRosterArrived(message.users);

  QuatrimaStateChanges changes;
  changes.tournamentMembers = message.tournamentMembers;
  // Fetched after the notices, so the merge starts from the current users. The reference is not
  // used again once the update below has run.
  const ImmutableList<RoomUser>& shown = context_.state().users();
  // A list this handler made from a shown list lists each user once; anything that replaced it
  // since is another list.
  const bool shownFromRoster = !shown.empty() && shown.sameAs(rosterUsers_);
  const bool mergedListsEachUserOnce = !shown.empty();
  changes.users = mergeRoomMemberPresence(shown, message.users, shownFromRoster);
  // Starting from an empty list, the first roster stores an empty list here, so the second merges
  // with `shownFromRoster` false and stores its result. The third then finds its own list shown,
  // unless something has replaced it in between.
  rosterUsers_ = mergedListsEachUserOnce ? *changes.users : ImmutableList<RoomUser>();
  context_.update(changes);

  if (voice_) voice_->publishSpeakingState();
  const QuatrimaState& updated = context_.state();
  if (updated.tournamentTalkTarget() &&
      !(inTournamentVoiceChannel(updated) && isTournamentVoiceManagement(updated))) {
    // Reached, for example, when a referee becomes "unassigned" while a talk target is set. The
    // same test decides inside whether the server is told, so from here the target is cleared
    // without a message.
    clearTournamentTalkKeys();
  }
  if (voice_) voice_->followRoster();
}

void RoomsModule::setMemberPermissions(const std::string& userId, const MemberPermissionChanges& permissions) {
  nlohmann::ordered_json flags = nlohmann::ordered_json::object();
  const auto add = [&flags](const char* key, const std::optional<bool>& value) {
    // Tests whether a value was given, not what it is, so an explicit false is sent too. Giving
    // only joinVoiceAllowed = false sends that one key.
    if (value) flags[key] = *value;
  };
  add("sendMessagesAllowed", permissions.sendMessagesAllowed);
  add("joinVoiceAllowed", permissions.joinVoiceAllowed);
  add("manageMessagesAllowed", permissions.manageMessagesAllowed);
  add("manageChannelsAllowed", permissions.manageChannelsAllowed);
  add("manageTimedMessagesAllowed", permissions.manageTimedMessagesAllowed);
  add("managePermissionsAllowed", permissions.managePermissionsAllowed);
  add("invisibleVoiceAllowed", permissions.invisibleVoiceAllowed);
  add("soundStageAllowed", permissions.soundStageAllowed);
  // With no flag given there is nothing to change, so no message goes out.
  if (flags.empty()) return;
  context_.sendOrdered({{"type", "setMemberPermissions"}, {"userId", userId}, {"permissions", flags}});
}

// This and the member commands below only send. They change no local state and do not report
// whether the send worked.
void RoomsModule::setMemberRole(const std::string& userId, bool admin) {
  context_.send({{"type", "setRole"}, {"userId", userId}, {"role", admin ? "admin" : "member"}});
}

void RoomsModule::banMember(const std::string& userId, const std::string& reason) {
  // A reason made up only of spaces goes out as an empty string.
  context_.send({{"type", "banMember"}, {"userId", userId}, {"reason", std::string(trimWhitespace(reason))}});
}

void RoomsModule::removeMember(const std::string& userId) {
  context_.send({{"type", "removeMember"}, {"userId", userId}});
}

void RoomsModule::kickFromVoice(const std::string& userId) {
  context_.send({{"type", "kickFromVoice"}, {"userId", userId}});
}

void RoomsModule::pullToVoice(const std::string& userId) { context_.send({{"type", "pullToVoice"}, {"userId", userId}}); }

void RoomsModule::setInvisibleVoicePreference(bool enabled) {
  context_.send({{"type", "setInvisibleVoicePreference"}, {"enabled", enabled}});
}

}  // namespace quatrima
