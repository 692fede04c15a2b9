// The small interfaces through which feature modules use each other. A module implements or
// uses them without seeing the other module; the facade wires them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/chat_message.h"
#include "app/models/friend_message.h"
#include "app/models/room_user.h"
#include "app/services/app_sounds/app_sounds.h"
#include "toolkit/async/future.h"

namespace quatrima {

// The outcome of a request the server answers with an echo or an error code (an encrypted edit,
// a channel epoch): accepted, or the server's code; neither for a time-out or a lost connection.
struct RequestOutcome {
  std::optional<std::string> errorCode;
  bool ok = false;
};

// End-to-end encryption as the outbox and the chat handlers use it.
class ChatEncryption {
 public:
  virtual ~ChatEncryption() = default;
  // The message to send for a queued `payload` (itself, or a copy whose "content" is an
  // envelope), or none while it must wait for keys. `refresh` follows a channel-epoch rejection.
  virtual qtk::Future<std::optional<nlohmann::json>> prepareOutgoing(const nlohmann::json& payload, bool refresh) = 0;
  // Raised by every set-up and reset: a decryption result of an older generation is dropped.
  virtual std::uint64_t generation() const = 0;
  // An incoming direct message of the conversation with `peerUserId`: with its text, with the
  // text saying it cannot be read on this device, or unchanged (plain text, marked when the
  // conversation uses encryption). Runs after the direct messages that arrived before it.
  virtual qtk::Future<FriendMessage> openDirectMessage(FriendMessage message, std::string peerUserId) = 0;
  // A history of the conversation with `peerUserId`, each message opened as above, all in one
  // job: direct messages that arrive meanwhile are opened after the whole history.
  virtual qtk::Future<std::vector<FriendMessage>> openDirectHistory(std::vector<FriendMessage> messages,
                                                                    std::string peerUserId) = 0;
  // An incoming room message: with its text, with the waiting or failure placeholder, or
  // unchanged (plain text, marked when the channel uses encryption). Runs on the room key chain,
  // after the key answers that arrived before it.
  virtual qtk::Future<ChatMessage> openRoomMessage(ChatMessage message) = 0;
  // A channel's history, each message opened as above, all in one job on the room key chain.
  virtual qtk::Future<std::vector<ChatMessage>> openRoomHistory(std::vector<ChatMessage> messages) = 0;
  // Called when keys arrived that queued room messages may have waited for: the channel, or
  // none when the own key became usable (every channel).
  virtual void whenKeysArrive(std::function<void(const std::optional<std::string>& channelId)> wake) = 0;
  // Sends an edit of a room message: sealed under the channel's current epoch (a game-server
  // share too), plain only before any end-to-end session; a channel-epoch rejection is sealed
  // again with fresh keys, at most twice. Completes with the last attempt's outcome.
  virtual qtk::Future<RequestOutcome> editRoomMessage(std::string messageId, std::string text) = 0;
  // The server echoed an edit of `messageId` ("messageUpdated"): that edit went through.
  virtual void roomEditEchoed(const std::string& messageId) = 0;
  // A new friend list is in the state: the accepted friends' published keys are asked for, each
  // once per key set-up, so a first direct message to a new friend is already sealed.
  virtual void friendListChanged() = 0;
};

// The outbox as the chat commands and handlers use it.
class OutboxQueue {
 public:
  virtual ~OutboxQueue() = default;
  // Queues a "sendMessage" or "sendFriendMessage" payload; false (with the reason on the status
  // line) when it was not queued.
  virtual qtk::Future<bool> queueChatMessage(nlohmann::json payload) = 0;
  // The server's answer to a queued message.
  virtual qtk::Future<void> confirmQueued(const std::string& clientMessageId) = 0;
  virtual qtk::Future<void> rejectQueued(const std::string& clientMessageId, const std::string& message,
                                         const std::string& code) = 0;
  // Tries the queue again now (keys a waiting message needed have arrived).
  virtual void startPump() = 0;
};

// Desktop notifications, app sounds and the user's notification rules, as every module raises
// them. The notifications module implements it; each call returns at once and does nothing
// while the user's switch for it ("desktopNotifications", "appSounds") is off or the client is
// disposed.
class AppAlerts {
 public:
  virtual ~AppAlerts() = default;
  // The user's rules allow `kind` ("messages", "calls") from this sender.
  virtual bool allowsNotification(std::string_view kind, std::optional<std::string_view> senderId) const = 0;
  // A notification the rules do not gate (a friend request, a warning); a blank body shows nothing.
  virtual void showDesktopNotification(std::string_view title, std::string_view body) = 0;
  virtual void playAppSound(AppSound sound) = 0;
  // A room message (with its channel) or a direct message (no channel) was received.
  virtual void chatMessageArrived(const std::string& senderId, const std::optional<std::string>& channelId,
                                  const std::string& title, const std::string& body) = 0;
};

// The account's presence as the settings use it when appear-offline or last-seen changes.
class PresenceControl {
 public:
  virtual ~PresenceControl() = default;
  // Nothing without a signed-in user; otherwise shows and sends the presence and the setting.
  virtual void setPresence(const std::string& presence, bool showLastSeen) = 0;
};

// The desktop tools as a settings save uses them.
class DesktopInputControl {
 public:
  virtual ~DesktopInputControl() = default;
  // Registers the configured global shortcuts again; failures stay inside.
  virtual qtk::Future<void> configureGlobalShortcuts() = 0;
  // Tells the server whether this desktop accepts remote game commands.
  virtual void announceRemoteGameAvailability() = 0;
};

// Channel keys as the room handlers use them (end-to-end encryption implements it).
class RoomChannelKeys {
 public:
  virtual ~RoomChannelKeys() = default;
  // Whether the key store holds the channel's keys already.
  virtual bool hasLoaded(const std::string& channelId) const = 0;
  // Asks the server for the channel's keys (not awaited).
  virtual void requestChannelKeys(const std::string& channelId) = 0;
  // Forgets the keys of channels the user is no longer in.
  virtual void dropChannels(const std::vector<std::string>& channelIds) = 0;
  // Drops the room messages that wait for a channel key (a room or channel change).
  virtual void clearPendingRoomEnvelopes() = 0;
};

// The outbox as a joined room uses it: messages queued for the room may go now.
class OutboxPump {
 public:
  virtual ~OutboxPump() = default;
  virtual void startPump() = 0;
};

// The voice mesh as the room handlers drive it (voice implements it); nothing here is awaited.
class RoomVoice {
 public:
  virtual ~RoomVoice() = default;
  // Stops the local voice session without telling the server (the room ended under us).
  virtual void stopLocal() = 0;
  // The member list changed: each connected peer gets its stored volume again.
  virtual void applyPeerVolumes() = 0;
  // The roster changed, before the tournament talk is re-checked: speaking rings follow it.
  virtual void publishSpeakingState() = 0;
  // The roster changed, after the tournament talk was re-checked: tournament senders, volumes,
  // and peer connections opened and closed to match it.
  virtual void followRoster() = 0;
  // The tournament talk target was cleared: microphone transmission and tournament senders
  // follow.
  virtual void tournamentTalkCleared() = 0;
};

// What the room's member messages tell the social module: the app activities they carry, and
// the friend list to refresh on the way home.
class RoomMemberListeners {
 public:
  virtual ~RoomMemberListeners() = default;
  // The user objects of a member list or roster as sent, each with its "appActivity";
  // `someReported` false when the caller knows that none carries one (see app_activity_table.h);
  // `users` is asked for only when they are read.
  virtual void readAppActivitySnapshot(const std::function<json_read::View()>& users, bool someReported) = 0;
  virtual void listFriends() = 0;
};

// The roster as the voice join and leave notices follow it (notifications implements it): each
// roster is compared with the previous one of the user's voice channel. No notification.
class VoiceRosterNotices {
 public:
  virtual ~VoiceRosterNotices() = default;
  virtual void voiceRosterArrived(const ImmutableList<RoomUser>& users) = 0;
};

// Other users' app activities as a presence change refreshes them (social implements it).
class AppActivityPruning {
 public:
  virtual ~AppActivityPruning() = default;
  // Drops the activities that are no longer fresh, notifying when that changed the table.
  virtual void pruneStaleAppActivities() = 0;
};

// The server's restriction of the account, as the chat commands check it before they queue a
// message or place a call (session implements it).
class CommunicationRestriction {
 public:
  virtual ~CommunicationRestriction() = default;
  // "accountSafety" or "accountMuted" restricted communication; cleared at sign-out.
  virtual bool communicationMuted() const = 0;
};

// The sign-in password in memory, as the account commands hand it to the end-to-end module,
// which opens the keyring backup with it after "authSuccess".
class SignInPassword {
 public:
  virtual ~SignInPassword() = default;
  virtual void hold(std::string password) = 0;
  // Wipes and drops it.
  virtual void forget() = 0;
};

// Remote control as the screen share uses it (the desktop tools implement it): control offered
// over a share ends with the share, and control of a watched share ends with the watching.
class ScreenShareRemoteControl {
 public:
  virtual ~ScreenShareRemoteControl() = default;
  // Cancels the own pending request when it offers control over the screen share.
  virtual void cancelScreenShareControlRequest() = 0;
  // Ends the running session when it runs over a screen share, this desktop has `role` in it
  // ("controlled" or "controller") and, for a non-empty `peerClientId`, that client is its peer.
  virtual qtk::Future<void> endScreenShareControl(const std::string& role, const std::string& peerClientId) = 0;
};

}  // namespace quatrima
