// Rooms, channels, members, moderation and room chat: the room messages and commands, the
// archive bookkeeping, the live roster's side facts and the app version of each voice peer.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/models/room_user.h"
#include "app/models/roster_reads.h"
#include "app/services/client/core/client_module.h"
#include "app/services/client/rooms/room_chat.h"

namespace quatrima {

class OutboxPump;
class OutboxQueue;
class RoomChannelKeys;
class RoomMemberListeners;
class RoomVoice;
class VoiceRosterNotices;
struct ChannelsMessage;
struct MemberListMessage;
struct RoomJoinedMessage;
struct RosterMessage;
struct TournamentTalkMessage;

// The flags `setMemberPermissions` may change; only the given ones are sent.
struct MemberPermissionChanges {
  std::optional<bool> sendMessagesAllowed;
  std::optional<bool> joinVoiceAllowed;
  std::optional<bool> manageMessagesAllowed;
  std::optional<bool> manageChannelsAllowed;
  std::optional<bool> manageTimedMessagesAllowed;
  std::optional<bool> managePermissionsAllowed;
  std::optional<bool> invisibleVoiceAllowed;
  std::optional<bool> soundStageAllowed;
};

class RoomsModule final : public ClientModule {
 public:
  explicit RoomsModule(ClientContext& context) : context_(context), chat_(context, currentRoomFrozen_) {}
  std::string_view name() const override { return "rooms"; }

  // The selected channel's chat and its commands.
  RoomChat& chat() { return chat_; }
  // ---- Rooms (room_list.cpp) ----
  void listRooms();
  void openRoom(const std::string& roomId);
  // `roomIdOrInviteCode` is sent upper-cased, not trimmed; the password as given.
  void joinRoom(const std::string& roomIdOrInviteCode, const std::string& password);
  void createRoom(const std::string& name, const std::string& password);
  void updateRoom(const std::string& name, const std::optional<std::string>& password);
  void deleteRoom();
  // True when the request went out; refusals show their reason on the status line.
  bool setRoomArchived(const std::string& roomId, bool archived);
  std::size_t archivedRoomCount() const;
  bool isRoomArchived(const std::string& roomId) const;
  // Shows home over the open room, on `tab` 1 (else 0) of the phone-size flow.
  void returnHome(int tab = 0);
  int requestedHomeTab() const { return requestedHomeTab_; }

  // ---- Channels of the open room (room_channels.cpp) ----
  void createChannel(const std::string& name, bool hidden, const std::string& kind);
  void renameChannel(const std::string& channelId, const std::string& name);
  void deleteChannel(const std::string& channelId);
  void setChannelPrivacy(const std::string& channelId, const std::vector<std::string>& allowedUserIds, bool hidden);
  void setChannelMessageTtl(const std::string& channelId, std::int64_t seconds);
  void selectChannel(const std::string& channelId);
  void getMessages(const std::string& channelId);
  void listChannelFileShares(const std::string& channelId);

  // ---- Members of the open room (room_members.cpp) ----
  void setMemberPermissions(const std::string& userId, const MemberPermissionChanges& permissions);
  void setMemberRole(const std::string& userId, bool admin);
  void banMember(const std::string& userId, const std::string& reason);
  void removeMember(const std::string& userId);
  void kickFromVoice(const std::string& userId);
  void pullToVoice(const std::string& userId);
  void setInvisibleVoicePreference(bool enabled);

  // ---- Tournament voice (tournament_voice.cpp) ----
  // Clears the talk target; a tournament manager in a tournament voice channel tells the server.
  void clearTournamentTalkKeys();

  // ---- What screens and the voice mesh read ----
  // The open room is frozen by an administrator.
  bool currentRoomFrozen() const { return currentRoomFrozen_; }
  // Other members' screen shares by connection id, from the last roster.
  const std::map<std::string, RoomUser>& remoteScreenShares() const { return remoteScreenShares_; }
  const std::set<std::string>& hiddenVoicePeerIds() const { return hiddenVoicePeerIds_; }
  const std::set<std::string>& serverSpeakingIds() const { return serverSpeakingIds_; }
  const std::map<std::string, std::string>& peerAppVersions() const { return peerAppVersions_; }
  // The room and channel a clicked desktop notification asks to open when the room is joined.
  void openFromNotification(std::string roomId, std::string channelId) {
    notificationRoomId_ = std::move(roomId);
    notificationChannelId_ = std::move(channelId);
  }

  // The last archive announcement and its counter; the app shell toasts each new one.
  const std::string& roomArchiveNotice() const { return roomArchiveNotice_; }
  std::int64_t roomArchiveNoticeSerial() const { return roomArchiveNoticeSerial_; }

 private:
  friend class QuatrimaClientTestAccess;
  // The facade's constructor wires the module to its neighbours; no screen can.
  friend class QuatrimaClient;

  // Where the room chat reports the server's answers to queued messages.
  void useOutbox(OutboxQueue& outbox) {
    outbox_ = &outbox;
    chat_.useOutbox(outbox);
  }
  // Where room envelopes are opened, and how the user is told of new messages.
  void useEncryption(ChatEncryption& encryption) { chat_.useEncryption(encryption); }
  void useAlerts(AppAlerts& alerts) { chat_.useAlerts(alerts); }
  // The account's restriction, which closes sending in the room chat.
  void useCommunicationRestriction(const CommunicationRestriction& restriction) {
    chat_.useCommunicationRestriction(restriction);
  }

  // Neighbours the room handlers drive; each may be left unset, which skips its steps.
  void useOutboxPump(OutboxPump& pump) { outboxPump_ = &pump; }
  void useChannelKeys(RoomChannelKeys& keys) { channelKeys_ = &keys; }
  void useVoice(RoomVoice& voice) { voice_ = &voice; }
  void useMemberListeners(RoomMemberListeners& listeners) { memberListeners_ = &listeners; }
  void useVoiceRosterNotices(VoiceRosterNotices& notices) { voiceRosterNotices_ = &notices; }

  void registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules& envelope) override;
  void onWelcome(const WelcomeMessage& welcome) override;
  void onSignedIn(const SignedIn& signedIn) override;
  void onServerError(const ServerErrorMessage& error, ServerErrorOutcome& outcome) override;
  void onSessionEnded(SessionEndReason reason) override;
  void endWaitsForDispose() override;
  void addDiagnostics(DiagnosticFacts& facts) const override;

  // The room and member message types, each file registering its own.
  void registerRoomListHandlers(MessageDispatcher& dispatcher);
  void registerRoomHandlers(MessageDispatcher& dispatcher);
  void registerMemberHandlers(MessageDispatcher& dispatcher);

  void handleRoomJoined(const RoomJoinedMessage& message);
  void handleChannels(const ChannelsMessage& message);
  void leaveEndedRoom(const std::string& status);
  void handleMemberList(const MemberListMessage& message);
  void handleRoster(RosterMessage message);
  void handleTournamentTalk(const TournamentTalkMessage& message);

  // Sets the archive flag of the room `roomId` (upper case) in the room list, announcing it when
  // asked. No notification.
  void applyRoomArchived(const std::string& roomId, bool archived, bool announce = true);
  // Announces an archive result: notice, counter and status line, without a notification.
  void announceRoomArchive(const std::string& text);

  ClientContext& context_;
  RoomChat chat_;
  [[maybe_unused]] OutboxQueue* outbox_ = nullptr;
  OutboxPump* outboxPump_ = nullptr;
  RoomChannelKeys* channelKeys_ = nullptr;
  RoomVoice* voice_ = nullptr;
  RoomMemberListeners* memberListeners_ = nullptr;
  VoiceRosterNotices* voiceRosterNotices_ = nullptr;
  // Room archive requests waiting for their answer, oldest first. The server answers them in
  // order; a refusal names no room, so it answers the oldest, whose room gets back the flag it
  // had before the request.
  struct PendingArchiveRequest {
    std::string roomId;  // upper case
    bool flagBefore = false;
  };
  std::deque<PendingArchiveRequest> pendingArchiveRequests_;
  // When each archive request of the last minute went out, oldest first.
  std::deque<std::chrono::steady_clock::time_point> archiveRequestTimes_;
  std::string roomArchiveNotice_;
  std::int64_t roomArchiveNoticeSerial_ = 0;
  int requestedHomeTab_ = 0;
  bool currentRoomFrozen_ = false;
  std::optional<std::string> notificationRoomId_;
  std::optional<std::string> notificationChannelId_;
  // The members of the last roster as read, so the next one reads only those that changed.
  RosterReads rosterReads_;
  // The member list the last roster made, while it lists each user once.
  ImmutableList<RoomUser> rosterUsers_;
  // Facts of the last roster.
  std::map<std::string, std::string> peerAppVersions_;
  std::map<std::string, RoomUser> remoteScreenShares_;
  std::set<std::string> hiddenVoicePeerIds_;
  std::set<std::string> serverSpeakingIds_;
};

}  // namespace quatrima
