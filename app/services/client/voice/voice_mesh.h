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

#include "app/models/quatrima_state.h"
#include "app/services/audio/realtime_media.h"
#include "app/services/client/core/tick_counter.h"
#include "app/services/client/voice/connection_quality.h"
#include "app/services/client/voice/friend_call_session.h"
#include "app/services/client/voice/ice_freshness.h"
#include "app/services/client/voice/microphone_policy.h"
#include "app/services/client/voice/speaking_levels.h"
#include "app/services/client/voice/voice_sessions.h"
#include "app/services/media/media_engine.h"
#include "toolkit/async/serial_chain.h"
#include "toolkit/async/single_flight.h"
#include "toolkit/async/timer.h"

namespace quatrima {

class ClientContext;
class CommunicationRestriction;
class MeshVideo;

// What the mesh reads of other modules; the facade wires each. An unset one reads as nothing.
struct VoiceMeshNeighbours {
  // The current room is frozen by its managers (the rooms module's).
  std::function<bool()> roomFrozen;
  // The invisible voice members of the last roster (the rooms module's).
  std::function<std::set<std::string>()> hiddenVoicePeerIds;
  // Ends the running friend call before a voice channel is joined.
  std::function<qtk::Future<void>()> endFriendCall;
  const CommunicationRestriction* restriction = nullptr;
  // The client ids and user ids the last roster reports speaking in the own channel (the rooms
  // module's).
  std::function<std::set<std::string>()> serverSpeakingIds;
  // The user is management or a referee in a tournament voice channel (the rooms module's
  // roles): the microphone then reaches only management and referees.
  std::function<bool()> tournamentManagementTalk;
  // The counters the speaking meter raises instead of notifying (the voice module's).
  TickCounter* levelTick = nullptr;
  TickCounter* speakingTick = nullptr;
  // Stops a running microphone test (the settings module's) before a call takes the microphone.
  std::function<qtk::Future<void>()> stopMicTest;
};

// The last notice of voice going down or coming back; the room screen shows the text each
// time the serial changes.
struct VoiceRecoveryNotice {
  std::string text;
  std::int64_t serial = 0;
  bool restored = false;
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
    // Senders of the own screens' and camera's tracks toward this peer.
    std::vector<std::shared_ptr<media::RtpSender>> screenSenders;
    std::vector<std::shared_ptr<media::RtpSender>> cameraSenders;
    // This peer's screen, second screen and camera; none until their first video arrives.
    std::shared_ptr<media::VideoRenderer> screenRenderer;
    std::shared_ptr<media::VideoRenderer> secondaryScreenRenderer;
    std::shared_ptr<media::VideoRenderer> cameraRenderer;
    // The microphone track the mic senders carry now; none while the tournament routing
    // withholds it.
    std::shared_ptr<media::MediaStreamTrack> sentMicTrack;
    // Quality passes in a row that saw the connection not connected.
    int badStateSamples = 0;
    // Made by a rebuild: the first connected state announces that voice is back.
    bool rebuilt = false;
    ConnectionQualitySampler quality;
  };

  // The meter's period, the quality pass's, and how long a pass waits for one peer's figures.
  static constexpr qtk::Duration kSpeakingInterval = std::chrono::milliseconds(90);
  static constexpr qtk::Duration kQualityInterval = std::chrono::seconds(3);
  static constexpr qtk::Duration kQualityReadLimit = std::chrono::seconds(2);
  // A peer's received level is measured at most this often; it stays speaking this long after
  // its last loud reading, the own user this long after the own last one.
  static constexpr qtk::Duration kPeerLevelInterval = std::chrono::seconds(1);
  static constexpr qtk::Duration kPeerSpeakingHold = std::chrono::milliseconds(280);
  static constexpr qtk::Duration kLocalSpeakingHold = std::chrono::milliseconds(180);
  // "setSpeaking" true is sent again this long after the last while the user keeps speaking.
  static constexpr qtk::Duration kSpeakingResend = std::chrono::milliseconds(750);
  // A connection that stays new or connecting this many passes and is older than this is
  // rebuilt.
  static constexpr int kStuckSamples = 4;
  static constexpr qtk::Duration kStuckAge = std::chrono::seconds(10);

  VoiceMesh(ClientContext& context, media::MediaEngine& engine, IceServerFreshness& ice, VoiceMeshNeighbours neighbours);
  ~VoiceMesh() override;
  VoiceMesh(const VoiceMesh&) = delete;
  VoiceMesh& operator=(const VoiceMesh&) = delete;

  // ---- VoiceSessions ----
  void acceptVoiceChannel(const nlohmann::json& frame) override;
  qtk::Future<void> joinVoice(const std::string& channelId) override { return join(channelId); }
  qtk::Future<void> stopVoiceLocal(bool tellServer, bool preserveMobileSession) override;
  void applyServerSpeaking(const std::string& clientId, const std::string& userId, bool speaking) override;
  void queueVoiceSignal(const std::string& from, const SignalPayload& payload) override;
  void queueScreenSubscriberSync() override;
  void startFriendCallSession(const std::string& callId, bool initiator, const RoomUser& peer) override;
  qtk::Future<void> closeFriendCallSession(bool tellServer, const std::string& status) override;
  void receiveFriendCallSignal(const std::string& callId, const std::string& from, const SignalPayload& payload) override;
  bool friendCallSessionRunning() const override;
  std::vector<std::string> connectedPeerIds() const override;
  void applyPeerVolume(const std::string& peerId) override;
  // After a roster: the server's speakers are taken from it, then the set is published.
  void publishSpeakingState() override;
  qtk::Future<void> syncTournamentAudioSenders() override;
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
  qtk::Future<void> applyUserVolume(const std::string& key) override;

  // ---- Mute, deafen, push-to-talk ----
  // Not muted, and in push-to-talk mode the key is held.
  bool effectiveLocalMicOpen() const;
  void toggleMute();
  void toggleDeafen();
  // Ignored outside push-to-talk mode, outside voice and calls, and when nothing changes.
  void setPushToTalkPressed(bool pressed);
  // The global push-to-talk key reports presses only: each press in push-to-talk mode flips
  // the microphone open or closed.
  void pushToTalkKeyPressed();
  // Ends push-to-talk: the key's next press opens the microphone again.
  void releasePushToTalk();

  // ---- Speaking ----
  // One tick of the meter: the own level every tick, the peers' at most once a second.
  void updateSpeakingActivity();

  // ---- Quality and recovery ----
  // One quality pass (single-flight): connection states, recovery of failed and stuck peers,
  // and, while someone watches, the figures.
  qtk::Future<void> updateQuality();
  // Holds the figures wanted until the returned release is called (once counts).
  std::function<void()> watchConnectionQuality();
  const std::map<std::string, QualitySample>& qualitySamples() const { return qualitySamples_; }
  // The server welcomed a new session: samples of the last one mean nothing.
  void clearQualitySamples() { qualitySamples_.clear(); }
  bool hasQualityMetric(const std::string& key) const;
  std::optional<double> videoFps() const;
  const VoiceRecoveryNotice& recoveryNotice() const { return recoveryNotice_; }
  const std::set<std::string>& downPeers() const { return downPeers_; }

  // Sends a fresh offer on every voice connection (after the own tracks changed); a failure on
  // one peer is recorded and the next is tried.
  qtk::Future<void> renegotiateAll();
  // Completes once every reconciliation pass asked for so far has run.
  qtk::Future<void> peersSynced() { return syncChain_.idle(); }

  // The camera and screen side; unset: connections carry voice only.
  void useVideo(MeshVideo* video) { video_ = video; }
  // Sends a "mediaKind" about the own stream `streamId` to one peer.
  void sendMediaKind(const std::string& clientId, const std::string& streamId, const std::string& kind, bool active);
  // Sends a fresh offer on one connection, whichever side offered first.
  qtk::Future<void> renegotiate(std::shared_ptr<Peer> peer) { return sendOffer(std::move(peer)); }
  // The record is still the one held for its id, in the same session.
  bool isCurrent(const std::shared_ptr<Peer>& peer) const { return current(peer, voiceGeneration_); }

  // Read by tests and the diagnostics.
  const std::map<std::string, std::shared_ptr<Peer>>& peers() const { return peers_; }
  std::uint64_t voiceGeneration() const { return voiceGeneration_; }
  bool pushToTalkPressed() const { return pushToTalkPressed_; }
  bool pushToTalkToggle() const { return pushToTalkToggle_; }
  // Senders whose signals wait for a roster, with how many each.
  std::map<std::string, std::size_t> heldSignalCounts() const;
  // What the speaking meter found last (tests and the diagnostics).
  bool localSpeaking() const { return localSpeaking_; }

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
  // "setMicState": "muted" while the microphone does not transmit, "pttIdle" while push-to-talk
  // waits for its key.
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
  void onConnectionState(const std::shared_ptr<Peer>& peer, media::PeerConnectionState state);
  // Plays a received voice through the peer's renderer at its volume.
  void attachRemoteAudio(const std::shared_ptr<Peer>& peer, const std::shared_ptr<media::MediaStream>& stream);
  // The microphone track each mic sender of `peer` should carry, put on them when it changed.
  qtk::Future<void> syncTournamentAudioSendersFor(std::shared_ptr<Peer> peer);

  // ---- Mute and transmission ----
  // Enables the microphone's tracks exactly while it transmits (disabled tracks send silence;
  // nothing is renegotiated).
  void holdMicrophone();

  // ---- Speaking ----
  // The speaking meter every 90 ms and the quality pass every 3 s, from the server's acceptance
  // of the channel until the session stops; stopping also forgets every speaker.
  void startVoiceTimers();
  void stopVoiceTimers();
  // Forgets the own speaking (and tells the server once), then publishes without a level.
  void setLocalVoiceActive();
  double readInputLevel();
  double readRemotePeerLevel(const std::string& clientId, const Peer& peer);
  void updatePeerSpeakingActivity();
  void publishSpeaking(std::optional<double> micLevel = std::nullopt);
  void sendSpeaking(bool speaking);
  // Empties every speaking set (the session ended).
  void resetSpeaking();
  // The speaking meter of a friend call, from its microphone's opening until its end.
  void startCallSpeakingMeter();
  void stopCallSpeakingMeter();

  // ---- Quality and recovery ----
  bool qualityNeeded() const;
  qtk::Future<void> qualityPass();
  void publishQuality(const QuatrimaStateChanges& changes);
  // Marks a peer down or up; the notice changes only when the first goes down or the last
  // comes back.
  void markPeerDown(const std::string& clientId, bool down);
  // Rebuilds a failed or stuck connection; one run per record. webrtcbin cannot restart ICE
  // (a restart offer keeps the old credentials), so the rebuild comes where a restart would.
  qtk::Future<void> recoverPeer(std::string clientId);
  void recoverPeerSafely(const std::string& clientId);
  // An offer with another certificate fingerprint than the remote description the connection
  // holds, or with new ICE credentials in another session: the other side rebuilt its connection.
  static bool fromRebuiltPeer(const std::optional<media::SessionDescription>& current, const media::SessionDescription& offer);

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
  MeshVideo* video_ = nullptr;

  // Speaking.
  qtk::Timer speakingTimer_;
  ActivityLevels activityLevels_;
  bool localSpeaking_ = false;
  std::optional<std::chrono::steady_clock::time_point> lastLoudAt_;
  bool lastSentSpeaking_ = false;
  std::optional<std::chrono::steady_clock::time_point> lastSpeakingSentAt_;
  std::optional<std::chrono::steady_clock::time_point> lastPeerLevelCheckAt_;
  std::set<std::string> serverSpeakingIds_;
  std::set<std::string> serverSpeakingPeers_;
  std::set<std::string> localSpeakingPeers_;
  std::map<std::string, std::chrono::steady_clock::time_point> peerSpeakingHoldUntil_;

  // Quality and recovery.
  qtk::Timer qualityTimer_;
  bool qualityUpdating_ = false;
  int qualityWatchers_ = 0;
  std::map<std::string, QualitySample> qualitySamples_;
  std::set<std::string> downPeers_;
  bool voicePeerConnected_ = false;
  VoiceRecoveryNotice recoveryNotice_;
  // Shared with callbacks of the engine, which may outlive the mesh.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<FriendCallSession> call_ = std::make_unique<FriendCallSession>(context_, engine_, ice_, *this);
};

}  // namespace quatrima
