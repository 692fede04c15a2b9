// Recording doubles of the media engine, the file transfers, the remote desktop services and
// the alerts: each call lands in one shared list as (operation, arguments), so a test can
// compare what a server message asked of all of them, in order.
#pragma once

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/client/core/module_ports.h"
#include "app/services/client/desktop_tools/remote_desktop_service.h"
#include "app/services/client/files/file_transfer_service.h"
#include "app/services/client/voice/voice_sessions.h"

namespace quatrima::test {

// One logged call. In the JSON arguments, a call that passes a whole frame stores that frame
// itself, while separate parameters become an array in parameter order.
struct RecordedCall {
  std::string operation;
  nlohmann::json arguments;

  // Compares the name and the JSON by value, so whole logs can be compared with an expected list.
  bool operator==(const RecordedCall&) const = default;
  // GoogleTest finds this by argument lookup and uses it in failure messages, printing for example
  // joinVoice["c1"].
  friend void PrintTo(const RecordedCall& call, std::ostream* out) { *out << call.operation << call.arguments.dump(); }
};

using CallLog = std::vector<RecordedCall>;

// The parts of a member a call is recognised by.
inline nlohmann::json recordedUser(const RoomUser& user) {
  // Each inner pair starts with a string, so the JSON library builds an object here and not an
  // array of arrays. Other fields of the user do not affect a comparison.
  return {{"id", user.id}, {"userId", user.userId}, {"name", user.name}};
}

// Stands in for voice and friend calls. Actions are logged and have no other effect, while the
// queries answer from the public fields and leave no trace in the log.
class RecordingVoiceMedia final : public VoiceSessions {
 public:
  // Keeps a reference, so the log must outlive this object. Giving several doubles the same log is
  // what preserves the order between them.
  explicit RecordingVoiceMedia(CallLog& log) : log_(log) {}
  void acceptVoiceChannel(const nlohmann::json& frame) override { log_.push_back({"acceptVoiceChannel", frame}); }
  qtk::Future<void> joinVoice(const std::string& channelId) override {
    // The inner braces make a one-element array, so the expected arguments are ["c1"] and not
    // "c1".
    log_.push_back({"joinVoice", {channelId}});
    // The returned future is already complete, so a caller waiting on it goes on without any media
    // work.
    return qtk::Future<void>::ready();
  }
  qtk::Future<void> stopVoiceLocal(bool tellServer, bool preserve) override {
    // Both flags are kept in order: telling the server without preserving is logged as [true,
    // false].
    log_.push_back({"stopVoiceLocal", {tellServer, preserve}});
    return qtk::Future<void>::ready();
  }
  void applyServerSpeaking(const std::string& clientId, const std::string& userId, bool speaking) override {
    log_.push_back({"applyServerSpeaking", {clientId, userId, speaking}});
  }
  void queueVoiceSignal(const std::string& from, const SignalPayload& payload) override {
    // The payload is turned into JSON at the time of the call, so the entry does not depend on the
    // object afterwards.
    log_.push_back({"queueVoiceSignal", {from, payload.toJson()}});
  }
  // Calls without parameters log an empty array, which differs from the null of a default JSON
  // value; expected entries need the array too.
  void queueScreenSubscriberSync() override { log_.push_back({"queueScreenSubscriberSync", nlohmann::json::array()}); }
  void startFriendCallSession(const std::string& callId, bool initiator, const RoomUser& peer) override {
    log_.push_back({"startFriendCallSession", {callId, initiator, recordedUser(peer)}});
  }
  // Only logs the request. callSessionRunning stays as the test set it, so a test that needs the
  // session to end must clear it.
  qtk::Future<void> closeFriendCallSession(bool tellServer, const std::string& status) override {
    log_.push_back({"closeFriendCallSession", {tellServer, status}});
    return qtk::Future<void>::ready();
  }
  void receiveFriendCallSignal(const std::string& callId, const std::string& from,
                               const SignalPayload& payload) override {
    log_.push_back({"receiveFriendCallSignal", {callId, from, payload.toJson()}});
  }
  bool friendCallSessionRunning() const override { return callSessionRunning; }
  // Returns a copy of the list, so a caller can go through it while the test changes peerIds.
  std::vector<std::string> connectedPeerIds() const override { return peerIds; }
  void applyPeerVolume(const std::string& peerId) override { log_.push_back({"applyPeerVolume", {peerId}}); }
  void publishSpeakingState() override { log_.push_back({"publishSpeakingState", nlohmann::json::array()}); }
  qtk::Future<void> syncTournamentAudioSenders() override {
    log_.push_back({"syncTournamentAudioSenders", nlohmann::json::array()});
    return qtk::Future<void>::ready();
  }
  void syncPeers() override { log_.push_back({"syncPeers", nlohmann::json::array()}); }
  void syncLocalMicTransmission() override { log_.push_back({"syncLocalMicTransmission", nlohmann::json::array()}); }
  void setLocalMuted(bool muted) override { log_.push_back({"setLocalMuted", {muted}}); }

  // What the test pretends the engine holds: a call session, and the connected voice peers.
  bool callSessionRunning = false;
  std::vector<std::string> peerIds;

 private:
  CallLog& log_;
};

// Stands in for file transfers. Every method stores the frame it was given without reading it, so
// even a malformed frame shows up in the log as it arrived.
class RecordingFileTransfers final : public FileTransferService {
 public:
  explicit RecordingFileTransfers(CallLog& log) : log_(log) {}
  void receiveLiveFileOffer(const nlohmann::json& frame) override { log_.push_back({"receiveLiveFileOffer", frame}); }
  void receiveLiveFileOfferResponse(const nlohmann::json& frame) override {
    log_.push_back({"receiveLiveFileOfferResponse", frame});
  }
  void receiveLiveFileSignal(const nlohmann::json& frame) override { log_.push_back({"receiveLiveFileSignal", frame}); }
  void receiveLiveFileCancelled(const nlohmann::json& frame) override {
    log_.push_back({"receiveLiveFileCancelled", frame});
  }
  void receiveChannelFileDownloadRequest(const nlohmann::json& frame) override {
    log_.push_back({"receiveChannelFileDownloadRequest", frame});
  }
  void playIncomingSoundStage(const nlohmann::json& frame) override { log_.push_back({"playIncomingSoundStage", frame}); }

 private:
  CallLog& log_;
};

// Stands in for remote control sessions. Unlike the voice double it changes state in one case:
// closing a session also clears its peer.
class RecordingRemoteDesktop final : public RemoteDesktopService {
 public:
  explicit RecordingRemoteDesktop(CallLog& log) : log_(log) {}
  void startRemoteControlSession(bool initiator, const RoomUser& peer, const std::string& role,
                                 const std::string& sessionId, const std::string& source) override {
    // The peer is reduced by recordedUser() and sits as an object among the other arguments, in
    // second place.
    log_.push_back({"startRemoteControlSession", {initiator, recordedUser(peer), role, sessionId, source}});
  }
  void receiveRemoteControlSignal(const std::string& sessionId, const std::string& from,
                                  const nlohmann::json& data) override {
    log_.push_back({"receiveRemoteControlSignal", {sessionId, from, data}});
  }
  qtk::Future<void> closeRemoteControlSession(bool tellServer) override {
    log_.push_back({"closeRemoteControlSession", {tellServer}});
    // After a close, remoteControlPeer() reports no session, so code that asks again sees it
    // ended. Starting a session does not set the peer; the test does that.
    peer.reset();
    return qtk::Future<void>::ready();
  }
  std::optional<RoomUser> remoteControlPeer() const override { return peer; }
  void handleRemoteGameCommand(const nlohmann::json& frame) override { log_.push_back({"handleRemoteGameCommand", frame}); }

  // The peer of the session the test pretends is running.
  std::optional<RoomUser> peer;

 private:
  CallLog& log_;
};

// Notifications and sounds as "notify" [title, body] and "sound" [asset, volume]; calls from
// the senders in `muted` are not allowed.
class RecordingAlerts final : public AppAlerts {
 public:
  explicit RecordingAlerts(CallLog& log) : log_(log) {}
  // The answer is not logged, so asking for permission adds no entry to the expected list.
  bool allowsNotification(std::string_view kind, std::optional<std::string_view> senderId) const override {
    // Refuses only when all three conditions hold. With "u1" in muted, a call from "u1" is
    // refused, but another kind of notification from "u1" or a call without a sender is allowed.
    return !(kind == "calls" && senderId && muted.count(std::string(*senderId)) != 0);
  }
  void showDesktopNotification(std::string_view title, std::string_view body) override {
    // The views are copied into strings, so the entry stays valid after the caller's text is gone.
    log_.push_back({"notify", {std::string(title), std::string(body)}});
  }
  void playAppSound(AppSound sound) override { log_.push_back({"sound", {std::string(sound.asset), sound.volume}}); }
  // The second parameter is left unnamed and out of the log, so a test cannot check it here. The
  // entry holds the sender, title and body.
  void chatMessageArrived(const std::string& senderId, const std::optional<std::string>&, const std::string& title,
                          const std::string& body) override {
    log_.push_back({"message", {senderId, title, body}});
  }

  // Sender ids, filled by the test; empty at first, so no call is refused.
  std::set<std::string> muted;

 private:
  CallLog& log_;
};

}  // namespace quatrima::test
