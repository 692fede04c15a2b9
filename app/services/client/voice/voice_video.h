// The camera and the screen share of the voice session and of a friend call, and the video the
// other members send: publishing the own camera and screens into every voice connection (each
// stream announced with a "mediaKind" before its tracks), the delivery of the own screen to the
// viewers the server names, watching another member's screen, and routing every received video
// to the renderer of its announced kind.
//
// Starts and stops are single-flight: a press while one runs is dropped. The camera also counts
// its starts and stops, so a stop that overtakes a start makes the start release what it opened.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/services/client/voice/mesh_video.h"
#include "app/services/media/media_engine.h"
#include "toolkit/async/future.h"
#include "toolkit/async/serial_chain.h"

namespace quatrima {

class ClientContext;
class ScreenShareRemoteControl;

// What the video side reads and changes of the voice module and the friend call; an unset one
// reads as nothing.
struct VoiceVideoNeighbours {
  // The peers the server says should receive the own screen (selective delivery).
  std::function<std::set<std::string>()> deliveryPeerIds;
  // Takes the own entry out of the screen-share viewer lists (the share ended).
  std::function<void()> dropOwnViewerEntry;
  // The friend call's connection takes the own camera ("camera") or a screen ("screen",
  // "screen2"), or gives it back; nothing happens without an active call.
  std::function<void(const std::shared_ptr<media::MediaStream>& stream, const std::string& kind)> addToFriendCall;
  std::function<void(const std::shared_ptr<media::MediaStream>& stream, const std::string& kind)> removeFromFriendCall;
  // A fresh offer on the friend call's connection.
  std::function<qtk::Future<void>()> renegotiateFriendCall;
};

class VoiceVideo final : public MeshVideo {
 public:
  explicit VoiceVideo(ClientContext& context);
  ~VoiceVideo() override;
  VoiceVideo(const VoiceVideo&) = delete;
  VoiceVideo& operator=(const VoiceVideo&) = delete;

  // Works on `engine` and `mesh` from now on; without them every start fails.
  void attach(media::MediaEngine* engine, VoiceMesh* mesh, VoiceVideoNeighbours neighbours);
  // Remote control tied to the own share or to a watched one ends with it; none by default.
  void useRemoteControl(ScreenShareRemoteControl& control) { remoteControl_ = &control; }
  void dispose();

  // ---- Camera ----
  // Opens the camera (the default one for an empty id) for the voice channel and the friend
  // call; the outcome shows in the state's `cameraEnabled` and status line.
  qtk::Future<void> startCamera(std::string deviceId = {});
  // Harmless when the camera is off.
  qtk::Future<void> stopCamera();

  // ---- Screen share ----
  // Shares `sourceId` (and `secondSourceId` as a second screen when it is set and differs) at
  // the quality key's preset; while a share runs it stops that share instead.
  qtk::Future<void> startScreenShare(std::string quality, std::string secondSourceId, std::string sourceId);
  // Harmless when nothing is shared.
  qtk::Future<void> stopScreenShare();
  // A share that could not begin before its start (the desktop's picker refused): the status
  // line says so as a failed start would.
  void reportScreenShareFailure(const std::string& reason);
  // Whether a voice peer gets the own screen: every peer under the legacy broadcast, the
  // delivery peers under selective delivery.
  bool shouldSendScreenTo(const std::string& clientId) const;

  // ---- Watching ----
  // Declares this client a viewer of the broadcaster's screen; the view token, none for an
  // empty id or the own id.
  qtk::Future<std::optional<std::string>> beginWatchingScreenShare(std::string broadcasterClientId);
  // Ends the viewing the token names (none: the current one); an older token changes nothing.
  qtk::Future<void> endWatchingScreenShare(std::string broadcasterClientId, std::optional<std::string> viewToken);
  bool isScreenAudioMuted(const std::string& broadcasterClientId) const;
  qtk::Future<void> setScreenAudioMuted(std::string broadcasterClientId, bool muted);

  // ---- What screens read ----
  // The engine the previews open cameras on; none without one.
  media::MediaEngine* engine() const { return engine_; }
  const std::shared_ptr<media::VideoRenderer>& localCameraRenderer() const { return cameraRenderer_; }
  const std::shared_ptr<media::VideoRenderer>& localScreenRenderer() const { return screenRenderer_; }
  const std::shared_ptr<media::VideoRenderer>& localSecondaryScreenRenderer() const { return secondScreenRenderer_; }
  const std::shared_ptr<media::MediaStream>& localCameraStream() const { return cameraStream_; }
  const std::shared_ptr<media::MediaStream>& localScreenStream() const { return screenStream_; }
  const std::shared_ptr<media::MediaStream>& localSecondaryScreenStream() const { return secondScreenStream_; }
  // The voice peers' renderers by client id, only peers that have one.
  std::map<std::string, std::shared_ptr<media::VideoRenderer>> remoteScreenRenderers() const;
  std::map<std::string, std::shared_ptr<media::VideoRenderer>> remoteSecondaryScreenRenderers() const;
  std::map<std::string, std::shared_ptr<media::VideoRenderer>> remoteCameraRenderers() const;
  const std::set<std::string>& watchedScreenBroadcasters() const { return watched_; }
  bool operationRunning() const { return cameraStarting_ || cameraStopping_ || screenStarting_ || screenStopping_; }
  // Completes once every subscriber synchronisation queued so far has run.
  qtk::Future<void> subscribersSynced() { return syncChain_.idle(); }

  // ---- MeshVideo ----
  void addOwnVideo(const std::shared_ptr<VoiceMesh::Peer>& peer) override;
  void addOwnVideoToFriendCall() override;
  void remoteTrack(const std::shared_ptr<VoiceMesh::Peer>& peer, const media::TrackEvent& event) override;
  void remoteTrackRemoved(const std::shared_ptr<VoiceMesh::Peer>& peer, const media::TrackEvent& event) override;
  void mediaKind(const std::shared_ptr<VoiceMesh::Peer>& peer, const SignalMediaKind& kind) override;
  void peerClosing(VoiceMesh::Peer& peer) override;
  qtk::Future<void> voiceStopping() override;
  void queueScreenSubscriberSync() override;

 private:
  enum class Slot { Screen, SecondScreen, Camera };

  bool inVoiceOrCall() const;
  std::vector<std::shared_ptr<VoiceMesh::Peer>> peerSnapshot() const;
  void status(std::string text);
  qtk::Future<void> renegotiateAll();
  static std::string messageOf(const std::exception_ptr& error);

  // ---- Publishing ----
  // Adds the own screens' tracks to one peer (tuning each video sender for `quality`) and
  // announces them.
  qtk::Future<void> addScreensTo(std::shared_ptr<VoiceMesh::Peer> peer, std::string quality);
  void removeScreensFrom(VoiceMesh::Peer& peer);
  qtk::Future<void> configureScreenSender(std::shared_ptr<media::RtpSender> sender, std::string quality);
  qtk::Future<void> syncScreenSubscribers();
  qtk::Future<void> stopCameraNow();
  qtk::Future<void> stopScreenShareNow();

  // ---- Remote video ----
  void attachRemoteVideo(const std::shared_ptr<VoiceMesh::Peer>& peer, const std::shared_ptr<media::MediaStream>& stream);
  void attachRemote(const std::shared_ptr<VoiceMesh::Peer>& peer, const std::shared_ptr<media::MediaStream>& stream, Slot slot);
  void detachRemoteVideo(const std::shared_ptr<VoiceMesh::Peer>& peer, const std::string& streamId);
  void detachRemote(const std::shared_ptr<VoiceMesh::Peer>& peer, Slot slot);
  void applyScreenAudioVolume(const std::string& clientId);
  static std::shared_ptr<media::VideoRenderer>& rendererIn(VoiceMesh::Peer& peer, Slot slot);
  std::shared_ptr<VoiceMesh::Peer> peerOf(const std::string& clientId) const;
  std::map<std::string, std::shared_ptr<media::VideoRenderer>> renderersOf(
      std::shared_ptr<media::VideoRenderer> VoiceMesh::Peer::*field) const;

  ClientContext& context_;
  media::MediaEngine* engine_ = nullptr;
  VoiceMesh* mesh_ = nullptr;
  VoiceVideoNeighbours neighbours_;
  ScreenShareRemoteControl* remoteControl_ = nullptr;

  std::shared_ptr<media::MediaStream> cameraStream_;
  std::shared_ptr<media::VideoRenderer> cameraRenderer_;
  bool cameraStarting_ = false;
  bool cameraStopping_ = false;
  std::uint64_t cameraGeneration_ = 0;

  std::shared_ptr<media::MediaStream> screenStream_;
  std::shared_ptr<media::VideoRenderer> screenRenderer_;
  std::shared_ptr<media::MediaStream> secondScreenStream_;
  std::shared_ptr<media::VideoRenderer> secondScreenRenderer_;
  bool screenStarting_ = false;
  bool screenStopping_ = false;
  qtk::SerialChain syncChain_;

  std::map<std::string, std::string> viewTokens_;
  std::set<std::string> watched_;
  // Shared with continuations, which may outlive this object.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quatrima
