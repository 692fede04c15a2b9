// The voice channel's session on the media engine: the microphone, the server-side seat in one
// voice channel, and a full mesh of peer connections to every other member of that channel.
//
// Who connects: the wanted peers are the members the state places in the own voice channel and
// the invisible voice members the roster names. Of two clients the one whose id sorts lower
// makes the offer. A signal from a client no roster named in the wanted set gets no connection
// and no media: it is held, bounded in time and count, and applied in order once a roster names
// its sender, else dropped and recorded.
//
// Order: reconciliation passes run one after another; the signals of one peer are applied one
// at a time in arrival order; the stop is single-flight and always releases the microphone.
// Every continuation re-checks the life token and the voice generation, which rises whenever
// the peers are closed.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/services/audio/realtime_media.h"
#include "app/services/client/voice/friend_call_session.h"
#include "app/services/client/voice/ice_freshness.h"
#include "app/services/client/voice/microphone_policy.h"
#include "app/services/client/voice/voice_sessions.h"
#include "app/services/media/media_engine.h"
#include "toolkit/async/serial_chain.h"
#include "toolkit/async/single_flight.h"
#include "toolkit/async/timer.h"

namespace quatrima {

class ClientContext;
class CommunicationRestriction;

// What the mesh reads of other modules; the facade wires each. An unset one reads as nothing.
struct VoiceMeshNeighbours {
  // The current room is frozen by its managers (the rooms module's).
  std::function<bool()> roomFrozen;
  // The invisible voice members of the last roster (the rooms module's).
  std::function<std::set<std::string>()> hiddenVoicePeerIds;
  // Ends the running friend call before a voice channel is joined.
  std::function<qtk::Future<void>()> endFriendCall;
  const CommunicationRestriction* restriction = nullptr;
};

class VoiceMesh final : public VoiceSessions, public RealtimeMedia {
 public:
  // Signals of a sender no roster named are held this long, at most this many per sender and
  // for at most this many senders at a time.
  static constexpr qtk::Duration kHeldSignalLifetime = std::chrono::seconds(10);
  static constexpr std::size_t kHeldSignalsPerSender = 64;
  static constexpr std::size_t kHeldSenders = 8;
  static constexpr std::size_t kRememberedCandidates = 64;

  // One connection to one remote client.
  struct Peer {
    std::string clientId;
    std::shared_ptr<media::PeerConnection> connection;
    // Plays this peer's voice.
    std::shared_ptr<media::AudioRenderer> audioRenderer;
    // One sender per microphone track added to this connection.
    std::vector<std::shared_ptr<media::RtpSender>> micSenders;
    // Remote candidates that came before the remote description.
    std::vector<media::IceCandidate> pendingCandidates;
    // Every remote candidate (the first kRememberedCandidates), for a connection rebuilt to
    // answer a crossing offer: the other side gathers nothing new for it.
    std::vector<media::IceCandidate> receivedCandidates;
    // Remote stream id to its announced kind ("camera", "screen", "screen2").
    std::map<std::string, std::string> mediaKinds;
    bool connected = false;
    bool recovering = false;
    std::chrono::steady_clock::time_point createdAt;
  };

  VoiceMesh(ClientContext& context, media::MediaEngine& engine, IceServerFreshness& ice, VoiceMeshNeighbours neighbours);
  ~VoiceMesh() override;
  VoiceMesh(const VoiceMesh&) = delete;
  VoiceMesh& operator=(const VoiceMesh&) = delete;

  // ---- VoiceSessions ----
  void acceptVoiceChannel(const nlohmann::json& frame) override;
  qtk::Future<void> joinVoice(const std::string& channelId) override { return join(channelId); }
  qtk::Future<void> stopVoiceLocal(bool tellServer, bool preserveMobileSession) override;
  void applyServerSpeaking(const std::string&, const std::string&, bool) override {}
  void queueVoiceSignal(const std::string& from, const SignalPayload& payload) override;
  void queueScreenSubscriberSync() override {}
  void startFriendCallSession(const std::string& callId, bool initiator, const RoomUser& peer) override;
  qtk::Future<void> closeFriendCallSession(bool tellServer, const std::string& status) override;
  void receiveFriendCallSignal(const std::string& callId, const std::string& from, const SignalPayload& payload) override;
  bool friendCallSessionRunning() const override;
  std::vector<std::string> connectedPeerIds() const override;
  void applyPeerVolume(const std::string&) override {}
  void publishSpeakingState() override {}
  qtk::Future<void> syncTournamentAudioSenders() override { return qtk::Future<void>::ready(); }
  void syncPeers() override;
  void syncLocalMicTransmission() override;
  void setLocalMuted(bool muted) override;

  // ---- RealtimeMedia ----
  bool hasLocalAudioStream() const override { return microphone_ != nullptr; }
  // The open microphone; none outside a session.
  const std::shared_ptr<media::MediaStream>& localAudioStream() const { return microphone_; }
  bool localAudioStreamHasAudioTrack() const override;
  qtk::Future<void> replaceLocalAudioTrack() override;
  qtk::Future<void> applyOutputDevice() override;
  qtk::Future<void> applyUserVolume(const std::string&) override { return qtk::Future<void>::ready(); }

  // Sends a fresh offer on every voice connection (after the own tracks changed); a failure on
  // one peer is recorded and the next is tried.
  qtk::Future<void> renegotiateAll();
  // Completes once every reconciliation pass asked for so far has run.
  qtk::Future<void> peersSynced() { return syncChain_.idle(); }

  // Read by tests and the diagnostics.
  const std::map<std::string, std::shared_ptr<Peer>>& peers() const { return peers_; }
  std::uint64_t voiceGeneration() const { return voiceGeneration_; }
  bool pushToTalkPressed() const { return pushToTalkPressed_; }
  bool pushToTalkToggle() const { return pushToTalkToggle_; }
  // Senders whose signals wait for a roster, with how many each.
  std::map<std::string, std::size_t> heldSignalCounts() const;

  // ---- The friend call, which shares the session's microphone ----
  void receiveFriendSignal(const std::string& callId, const std::string& from, const FriendCallSignal& signal) override;
  bool friendCallEndedBefore(const std::string& callId) const override;
  FriendCallSession& friendCall() { return *call_; }
  // The open microphone, opened with the state's settings when none is.
  qtk::Future<std::shared_ptr<media::MediaStream>> ensureMicrophone();
  // Stops and forgets the microphone (a call ended outside a voice channel).
  void releaseMicrophone();

 private:
  friend class QuatrimaClientTestAccess;
  // The call shares the session's readable failure texts.
  friend class FriendCallSession;

  struct HeldSignals {
    std::deque<SignalPayload> payloads;
    qtk::Timer expiry;
    bool overflowRecorded = false;
  };

  // The readable reason of a failure, for the status line and the diagnostics.
  static std::string errorText(const std::exception_ptr& error);

  // ---- Microphone ----
  // Opens the microphone with the state's settings, falling back once from a chosen device to
  // the default, and sets its gain. `raw`: all processing off (the microphone test's capture).
  qtk::Future<std::shared_ptr<media::MediaStream>> createAudioStream(bool raw);
  // Mute or push-to-talk holds the microphone back.
  bool localMuteHolds() const;
  void sendMicState();

  // ---- Session ----
  // The join itself; it keeps its own copy of the id across its waits.
  qtk::Future<void> join(std::string channelId);
  qtk::Future<void> performStop(bool tellServer);
  // Empties the peer map at once, then closes every connection; a failing close is recorded and
  // the others still close.
  qtk::Future<void> closePeers();
  // Closes the connection and disposes the renderer of a record already taken out of the map.
  qtk::Future<void> closePeer(std::shared_ptr<Peer> peer);

  // ---- Mesh ----
  qtk::Future<void> syncPass();
  std::vector<std::string> wantedPeers() const;
  bool wanted(const std::string& clientId) const;
  qtk::Future<std::shared_ptr<Peer>> makePeer(const std::string& clientId);
  qtk::Future<std::shared_ptr<Peer>> createPeer(std::string clientId, std::uint64_t generation);
  // The record is still the one held for its id, in the same session.
  bool current(const std::shared_ptr<Peer>& peer, std::uint64_t generation) const;
  qtk::Future<void> sendOffer(std::shared_ptr<Peer> peer);
  // Creates the offer (or the answer), sets it as the local description and sends it.
  qtk::Future<void> sendLocalDescription(std::shared_ptr<Peer> peer, bool offer);
  void chainSignal(const std::string& from, SignalPayload payload);
  qtk::Future<void> receiveSignal(std::string from, SignalPayload payload);
  qtk::Future<void> applyDescription(std::shared_ptr<Peer> peer, media::SessionDescription description,
                                     std::uint64_t generation);
  // Replaces the connection to `clientId` by a new one (with the current ICE servers).
  qtk::Future<std::shared_ptr<Peer>> rebuildPeer(const std::string& clientId);
  void sendSignal(const std::string& target, const SignalPayload& payload);
  void installCallbacks(const std::shared_ptr<Peer>& peer);

  // ---- Held signals ----
  void hold(const std::string& from, SignalPayload payload);
  void releaseHeld(const std::string& clientId);
  void dropHeld(const std::string& clientId, const char* why);

  ClientContext& context_;
  media::MediaEngine& engine_;
  IceServerFreshness& ice_;
  VoiceMeshNeighbours neighbours_;

  std::shared_ptr<media::MediaStream> microphone_;
  std::map<std::string, std::shared_ptr<Peer>> peers_;
  std::map<std::string, qtk::Future<std::shared_ptr<Peer>>> pendingCreations_;
  std::map<std::string, qtk::Future<void>> signalChains_;
  std::map<std::string, HeldSignals> held_;
  qtk::SerialChain syncChain_;
  qtk::SingleFlight<void> stopFlight_;
  std::uint64_t voiceGeneration_ = 0;
  bool pushToTalkPressed_ = false;
  bool pushToTalkToggle_ = false;
  // Shared with callbacks of the engine, which may outlive the mesh.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<FriendCallSession> call_ = std::make_unique<FriendCallSession>(context_, engine_, ice_, *this);
};

}  // namespace quatrima
