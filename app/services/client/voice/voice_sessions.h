// The voice channel's session (microphone, peer mesh), friend calls and screen shares as the
// voice module's message handlers use them. `VoiceMesh` implements it on the media engine the
// facade attaches; without an engine the module uses `DetachedVoiceSessions`, with which nothing
// starts, and tests put a recording double in its place.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/friend_call_signal.h"
#include "app/models/media_messages.h"
#include "app/models/room_user.h"
#include "toolkit/async/future.h"

namespace quatrima {

class VoiceSessions {
 public:
  virtual ~VoiceSessions() = default;

  // Makes the channel of a "channelJoined" frame the joined voice channel and starts voice on it.
  virtual void acceptVoiceChannel(const nlohmann::json& frame) = 0;
  // Joins a voice channel of the open room; refusals and failures end on the status line.
  virtual qtk::Future<void> joinVoice(const std::string& channelId) = 0;
  // Stops the local voice session; `tellServer` leaves the channel on the server too.
  virtual qtk::Future<void> stopVoiceLocal(bool tellServer, bool preserveMobileSession) = 0;
  // The server says who speaks; nothing when both ids are empty.
  virtual void applyServerSpeaking(const std::string& clientId, const std::string& userId, bool speaking) = 0;
  // Queues a voice signal behind the earlier ones of the same sender.
  virtual void queueVoiceSignal(const std::string& from, const SignalPayload& payload) = 0;
  // The own screen share's senders follow the new set of delivery peers.
  virtual void queueScreenSubscriberSync() = 0;
  // Sets up the call with `peer`, closing another running call.
  virtual void startFriendCallSession(const std::string& callId, bool initiator, const RoomUser& peer) = 0;
  // Ends the running call; `tellServer` sends "friendCallEnd". The call state ends with `status`.
  virtual qtk::Future<void> closeFriendCallSession(bool tellServer, const std::string& status) = 0;
  // Applies a signal of the running call; signals of other calls are ignored.
  virtual void receiveFriendCallSignal(const std::string& callId, const std::string& from,
                                       const SignalPayload& payload) = 0;
  // A call's media session is set up or still being set up (it may run before the state names
  // the active call).
  virtual bool friendCallSessionRunning() const = 0;

  // The connection ids of the voice peers with an open connection.
  virtual std::vector<std::string> connectedPeerIds() const = 0;
  // Applies the stored user volume to that peer's audio; nothing when no such peer exists.
  virtual void applyPeerVolume(const std::string& peerId) = 0;
  // Recomputes who speaks from the server's word, local detection and the own microphone.
  virtual void publishSpeakingState() = 0;
  // Re-evaluates, peer after peer, which tournament audio the local senders transmit.
  virtual qtk::Future<void> syncTournamentAudioSenders() = 0;
  // Opens connections to the roster members of the own voice channel and closes those that left.
  virtual void syncPeers() = 0;
  // Recomputes whether the microphone transmits (mute, push-to-talk, tournament talk target).
  virtual void syncLocalMicTransmission() = 0;
  // Enables or disables the audio tracks of the local voice stream; nothing without a stream.
  virtual void setLocalMuted(bool muted) = 0;
  // A friend-call signal with the peer's microphone and speaking reports; by default only its
  // connection payload reaches receiveFriendCallSignal.
  virtual void receiveFriendSignal(const std::string& callId, const std::string& from, const FriendCallSignal& signal) {
    if (!signal.media.empty()) receiveFriendCallSignal(callId, from, signal.media);
  }
  // This client ended that call itself (a late "friendCallEnded" for it is stale).
  virtual bool friendCallEndedBefore(const std::string&) const { return false; }
};

class DetachedVoiceSessions final : public VoiceSessions {
 public:
  void acceptVoiceChannel(const nlohmann::json&) override {}
  qtk::Future<void> joinVoice(const std::string&) override { return qtk::Future<void>::ready(); }
  qtk::Future<void> stopVoiceLocal(bool, bool) override { return qtk::Future<void>::ready(); }
  void applyServerSpeaking(const std::string&, const std::string&, bool) override {}
  void queueVoiceSignal(const std::string&, const SignalPayload&) override {}
  void queueScreenSubscriberSync() override {}
  void startFriendCallSession(const std::string&, bool, const RoomUser&) override {}
  qtk::Future<void> closeFriendCallSession(bool, const std::string&) override { return qtk::Future<void>::ready(); }
  void receiveFriendCallSignal(const std::string&, const std::string&, const SignalPayload&) override {}
  bool friendCallSessionRunning() const override { return false; }
  std::vector<std::string> connectedPeerIds() const override { return {}; }
  void applyPeerVolume(const std::string&) override {}
  void publishSpeakingState() override {}
  qtk::Future<void> syncTournamentAudioSenders() override { return qtk::Future<void>::ready(); }
  void syncPeers() override {}
  void syncLocalMicTransmission() override {}
  void setLocalMuted(bool) override {}
};

}  // namespace quatrima
