// The small interfaces through which feature modules use each other. A module implements or
// uses them without seeing the other module; the facade wires them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/room_user.h"
#include "toolkit/async/future.h"

namespace quatrima {

// End-to-end encryption as the outbox and the chat handlers use it.
class ChatEncryption {
 public:
  virtual ~ChatEncryption() = default;
  // The message to send for a queued `payload` (itself, or a copy whose "content" is an
  // envelope), or none while it must wait for keys. `refresh` follows a channel-epoch rejection.
  virtual qtk::Future<std::optional<nlohmann::json>> prepareOutgoing(const nlohmann::json& payload, bool refresh) = 0;
  // Raised by every set-up and reset: a decryption result of an older generation is dropped.
  virtual std::uint64_t generation() const = 0;
};

// The outbox as the room chat handlers use it: the server's answer to a queued message.
class OutboxQueue {
 public:
  virtual ~OutboxQueue() = default;
  virtual qtk::Future<void> confirmQueued(const std::string& clientMessageId) = 0;
  virtual qtk::Future<void> rejectQueued(const std::string& clientMessageId, const std::string& message,
                                         const std::string& code) = 0;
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

// What the room's member messages tell the rest of the client: the app activities they carry
// (social), voice join and leave notices (notifications), and the friend list to refresh on the
// way home (social).
class RoomMemberListeners {
 public:
  virtual ~RoomMemberListeners() = default;
  virtual void readAppActivitySnapshot(const nlohmann::json& users) = 0;
  virtual void voiceRosterArrived(const std::vector<RoomUser>& users) = 0;
  virtual void listFriends() = 0;
};

}  // namespace quatrima
