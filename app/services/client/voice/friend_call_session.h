// The media session of an accepted friend call: one peer connection to the friend's client,
// the shared microphone, the peer's voice, camera and screens, and the call's volumes.
//
// Signalling: the server's "initiator" makes the first offer and the other side never offers
// before it has answered that one. Signals of another call or from another connection than the
// peer's are dropped; those of this call that come before the connection exists are kept and
// replayed in arrival order before the first offer. Signals are applied one at a time.
//
// A call's connection is never rebuilt and gets no ICE restart: it stays "reconnecting" until
// the engine reports it connected again or the call ends. Offers that cross keep the
// initiator's: the initiator ignores the other offer, the other side takes its own back where
// the engine can (where it cannot, the crossing offer is dropped and recorded).
//
// Starting another call's session first ends the old one on the server too, so the old peer is
// not left ringing or in a dead call, and a later "friendCallEnded" naming the old call is known
// as stale.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/friend_call_signal.h"
#include "app/models/room_user.h"
#include "app/services/media/media_engine.h"
#include "toolkit/async/serial_chain.h"
#include "toolkit/async/single_flight.h"
#include "toolkit/async/timer.h"

namespace quatrima {

class ClientContext;
class IceServerFreshness;
class VoiceMesh;

class FriendCallSession {
 public:
  // How many ended call ids are remembered to recognise their late "friendCallEnded".
  static constexpr std::size_t kRememberedEndedCalls = 16;

  // The call's peer record.
  struct Peer {
    std::string callId;
    std::string clientId;
    std::shared_ptr<media::PeerConnection> connection;
    // Plays the peer's voice; always present.
    std::shared_ptr<media::AudioRenderer> audioRenderer;
    // Plays the audio of the peer's first shared screen; created with that screen.
    std::shared_ptr<media::AudioRenderer> screenAudioRenderer;
    // The peer's video shown in each slot (the stream; none while empty).
    std::shared_ptr<media::MediaStream> screen;
    std::shared_ptr<media::MediaStream> secondaryScreen;
    std::shared_ptr<media::MediaStream> camera;
    // The renderers that show those slots' video; each exists exactly while its slot is filled.
    std::shared_ptr<media::VideoRenderer> screenRenderer;
    std::shared_ptr<media::VideoRenderer> secondaryScreenRenderer;
    std::shared_ptr<media::VideoRenderer> cameraRenderer;
    // Senders of the shared microphone's tracks (switched with it when it is replaced).
    std::vector<std::shared_ptr<media::RtpSender>> micSenders;
    // Senders of the own camera and screens added to the call.
    std::vector<std::shared_ptr<media::RtpSender>> cameraSenders;
    std::vector<std::shared_ptr<media::RtpSender>> screenSenders;
    // The own streams announced to the peer, by id, with their kind.
    std::map<std::string, std::string> ownStreams;
    // Remote stream id to its announced kind ("camera", "screen", "screen2").
    std::map<std::string, std::string> mediaKinds;
    // Remote candidates that came before the remote description.
    std::vector<media::IceCandidate> pendingCandidates;
    bool initiator = false;
    // An offer the other side sent was answered (the non-initiator offers only after that).
    bool answeredFirstOffer = false;
    // A renegotiation was asked for while an offer was outstanding.
    bool renegotiationWanted = false;
  };

  FriendCallSession(ClientContext& context, media::MediaEngine& engine, IceServerFreshness& ice, VoiceMesh& voice);
  ~FriendCallSession();
  FriendCallSession(const FriendCallSession&) = delete;
  FriendCallSession& operator=(const FriendCallSession&) = delete;

  // ---- Session and signalling ----
  // Builds the media session of an accepted call (not awaited by callers). Nothing when the id
  // or the peer is empty, or when this call's session already runs.
  qtk::Future<void> start(std::string callId, bool initiator, RoomUser peer);
  // Applies or buffers one received signal.
  void receive(const std::string& callId, const std::string& from, const FriendCallSignal& signal);
  // Ends the call locally, first telling the server when `tellServer`; the status line then
  // shows `status`.
  qtk::Future<void> close(bool tellServer, std::string status);
  // A session is being built or runs.
  bool running() const { return callId_.has_value(); }
  // The call was ended here before (its late "friendCallEnded" is stale).
  bool endedBefore(const std::string& callId) const;
  // Sends {"micState": {"muted": muted}} to the peer.
  void sendMicState(bool muted);
  // Sends {"speaking": speaking} to the peer.
  void sendSpeaking(bool speaking);

  // ---- Media routing, publishing and volumes ----
  // The own camera and screens enter and leave the call; each announces its kind to the peer
  // first and does not renegotiate (the caller then calls renegotiate()).
  void addCamera(const std::shared_ptr<media::MediaStream>& stream);
  void removeCamera(const std::shared_ptr<media::MediaStream>& stream);
  void addScreen(const std::shared_ptr<media::MediaStream>& stream, const std::string& kind = "screen");
  void removeScreen(const std::shared_ptr<media::MediaStream>& stream, const std::string& kind = "screen");
  // Sends a fresh offer (after the own tracks changed); waits while another offer is out.
  qtk::Future<void> renegotiate();
  // Plays the peer's voice at its stored volume (silent while deafened).
  void applyVolume();
  // The peer's screen audio plays unless deafened or muted by the user.
  void applyScreenAudioVolume();
  bool screenAudioMuted() const;
  void setScreenAudioMuted(bool muted);
  // The current peer record; none before the connection exists.
  const std::shared_ptr<Peer>& peer() const { return peer_; }
  bool closing() const { return closing_; }

 private:
  struct BufferedSignal {
    std::string callId;
    std::string from;
    FriendCallSignal signal;
  };

  // The record is still the running call's and the call is not closing.
  bool current(const std::shared_ptr<Peer>& peer) const { return peer && peer == peer_ && !closing_; }
  void sendSignal(const nlohmann::json& data);
  void rememberEnded(const std::string& callId);
  qtk::Future<void> buildSession(std::string callId, bool initiator, RoomUser peer);
  void installCallbacks(const std::shared_ptr<Peer>& peer);
  void connectionStateChanged(const std::shared_ptr<Peer>& peer, media::PeerConnectionState state);
  // Applies one signal in order behind the earlier ones.
  void chain(BufferedSignal signal);
  qtk::Future<void> apply(BufferedSignal signal);
  qtk::Future<void> applyDescription(std::shared_ptr<Peer> peer, media::SessionDescription description);
  qtk::Future<void> sendLocalDescription(std::shared_ptr<Peer> peer, bool offer);
  qtk::Future<void> closeNow(std::string status);

  // Routing of the peer's media.
  void remoteTrack(const std::shared_ptr<Peer>& peer, const media::TrackEvent& event);
  void remoteTrackRemoved(const std::shared_ptr<Peer>& peer, const media::TrackEvent& event);
  void routeAudio(const std::shared_ptr<Peer>& peer, const std::shared_ptr<media::MediaStream>& stream);
  void attachVideo(const std::shared_ptr<Peer>& peer, const std::shared_ptr<media::MediaStream>& stream);
  void attachScreen(const std::shared_ptr<Peer>& peer, const std::shared_ptr<media::MediaStream>& stream, bool secondary);
  void attachCamera(const std::shared_ptr<Peer>& peer, const std::shared_ptr<media::MediaStream>& stream);
  void detachVideo(const std::shared_ptr<Peer>& peer, const std::string& streamId);
  void detachScreen(const std::shared_ptr<Peer>& peer, bool secondary);
  void detachCamera(const std::shared_ptr<Peer>& peer);
  void receiveMediaKind(const std::shared_ptr<Peer>& peer, const SignalMediaKind& kind);
  void sendMediaKind(const std::shared_ptr<media::MediaStream>& stream, const std::string& kind, bool active);
  // Shows `stream` in a video slot's renderer, made on first use.
  void showVideo(std::shared_ptr<media::VideoRenderer>& renderer, const std::shared_ptr<media::MediaStream>& stream);
  static void dropVideo(std::shared_ptr<media::VideoRenderer>& renderer);
  // Disposes every renderer of a record taken out of the session.
  static void releaseRenderers(Peer& peer);

  ClientContext& context_;
  media::MediaEngine& engine_;
  IceServerFreshness& ice_;
  VoiceMesh& voice_;

  std::optional<std::string> callId_;
  std::optional<std::string> peerClientId_;
  std::shared_ptr<Peer> peer_;
  bool closing_ = false;
  std::vector<BufferedSignal> pending_;
  // The call and peer of a start that waits for an earlier session to close.
  std::optional<std::pair<std::string, std::string>> awaited_;
  std::deque<std::string> endedCalls_;
  // One close at a time; a close asked for while one runs waits for it.
  qtk::SingleFlight<void> closeFlight_;
  // Raises the generation whenever a session ends, so a start that waited gives up.
  std::uint64_t generation_ = 0;
  std::unique_ptr<qtk::SerialChain> signals_ = std::make_unique<qtk::SerialChain>();
  // Shared with the engine's callbacks and the coroutines, which may outlive the session.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quatrima
