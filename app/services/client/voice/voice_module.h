// Voice and calls: the voice mesh of a room's voice channel, one-to-one friend calls, the
// camera and screen shares, the ICE servers, and the level and speaking counters.
#pragma once

#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/room_user.h"
#include "app/services/client/core/client_module.h"
#include "app/services/client/core/module_ports.h"
#include "app/services/client/core/tick_counter.h"
#include "app/services/client/voice/ice_freshness.h"
#include "app/services/client/voice/voice_mesh.h"
#include "app/services/client/voice/voice_sessions.h"
#include "app/services/client/voice/voice_video.h"
#include "toolkit/async/future.h"
#include "toolkit/async/timer.h"

namespace quatrima {

struct IceServersMessage;
struct ScreenShareViewersMessage;
struct SpeakingMessage;

// Also the voice side of the room handlers (`RoomVoice`): each operation hands the room's change
// to the media engine without waiting.
class VoiceModule final : public ClientModule, public RoomVoice {
 public:
  explicit VoiceModule(ClientContext& context) : context_(context) {}
  std::string_view name() const override { return "voice"; }

  // Counters that repaint only what listens to them (level meters, speaking rings).
  TickCounter& levelTick() { return levelTick_; }
  TickCounter& speakingTick() { return speakingTick_; }

  // Joins a voice channel of the open room (not awaited by callers).
  qtk::Future<void> joinVoice(const std::string& channelId);
  // Leaves the voice channel and tells the server; two calls tear down once.
  qtk::Future<void> leaveVoice() { return stopVoiceLocal(true); }

  // Friend calls. Refusals go to the status line and send nothing.
  // Calls a friend: nothing for a blank id or a blocked user; refused while another call runs,
  // rings or is being placed, and while the account's communication is restricted.
  void startFriendCall(const std::string& userId);
  // Answers the ringing call; nothing without one.
  void acceptFriendCall();
  void rejectFriendCall();
  // Ends the running, ringing or placed call. A call with no media session yet is ended here;
  // a running session is closed by the media engine, which tells the server itself.
  qtk::Future<void> endFriendCall();

  // The running friend call's session (the peer's media, the call's volumes); none without a
  // media engine.
  FriendCallSession* friendCall();
  // The peer's screen audio in the call.
  bool friendCallScreenAudioMuted();
  void setFriendCallScreenAudioMuted(bool muted);

  // Mutes the local voice stream's microphone (a communication restriction).
  void setLocalMuted(bool muted);

  // The voice controls (the room screen's buttons and the global keys). Mute and deafen change
  // the state also outside voice; the server hears of them only in a voice channel.
  void toggleMute();
  void toggleDeafen();
  // Push-to-talk mode only, in a voice channel or a call.
  void setPushToTalkPressed(bool pressed);
  // A press of the global push-to-talk key: the presses open and close the microphone in turn.
  void pushToTalkKeyPressed();
  // Closes a microphone the push-to-talk key opened (a key capture starts).
  void releasePushToTalk();
  bool pushToTalkPressed() const;

  // Keeps the connection figures measured (the diagnostics screen while open); call the
  // returned release once when done (later calls do nothing).
  std::function<void()> watchConnectionQuality();
  // The last voice-down or voice-back notice; shown each time its serial changes.
  VoiceRecoveryNotice voiceRecoveryNotice() const;
  // Any peer's last quality sample measures `key` ("rttMs", "videoFps", ...).
  bool hasQualityMetric(const std::string& key) const;
  // The highest video frame rate of the peers' last samples; none when none measured one.
  std::optional<double> videoFps() const;

  // RoomVoice.
  void stopLocal() override;
  void applyPeerVolumes() override;
  void publishSpeakingState() override;
  void followRoster() override;
  void tournamentTalkCleared() override;

  // Screen shares of the other members, by connection id (kept only when the server offers
  // screen subscriptions).
  const std::map<std::string, RoomUser>& remoteScreenShares() const { return remoteScreenShares_; }
  // Viewer objects of each sharer, by the sharer's connection id.
  const std::map<std::string, std::vector<nlohmann::json>>& screenShareViewers() const { return screenShareViewers_; }
  // Peers the own screen goes to under selective delivery.
  const std::set<std::string>& screenDeliveryPeerIds() const { return screenDeliveryPeerIds_; }
  // The last screen-share notice; the room screen shows it when the serial changes.
  const std::string& screenShareEventMessage() const { return screenShareEventMessage_; }
  std::int64_t screenShareEventSerial() const { return screenShareEventSerial_; }

  // The camera, the screen share, watching other members' screens and their renderers.
  VoiceVideo& video() { return video_; }
  const VoiceVideo& video() const { return video_; }

  // Expiry of the current ICE server list as the server sent it; 0 when none was given.
  std::int64_t iceExpiresAt() const { return iceFreshness_.expiresAt(); }

 private:
  friend class QuatrimaClientTestAccess;
  // The facade's constructor wires the module to its neighbours; no screen can.
  friend class QuatrimaClient;

  // Runs the voice channel on `engine` (nothing runs without one); `neighbours` are what the
  // session reads of other modules.
  void useMediaEngine(std::shared_ptr<media::MediaEngine> engine, VoiceMeshNeighbours neighbours);
  // The session's capture and playback, as the settings drive them; nullptr without an engine.
  RealtimeMedia* realtimeMedia() { return mesh_.get(); }
  // Puts another implementation of the sessions in place (tests' recording double).
  void useSessions(VoiceSessions& sessions) { sessions_ = &sessions; }
  // The alerts the handlers use.
  void useAlerts(AppAlerts& alerts) { alerts_ = &alerts; }
  // Clears the tournament talk keys (the rooms module's), as joining or leaving a voice channel
  // must; unset: nothing to clear.
  void onClearTournamentTalkKeys(std::function<void()> clear) { clearTournamentTalkKeys_ = std::move(clear); }
  // Whether the account's communication is restricted now (the session module's); unset: never.
  void useCommunicationRestriction(const CommunicationRestriction& restriction) { restriction_ = &restriction; }

  void registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules& envelope) override;
  void onWelcome(const WelcomeMessage& welcome) override;
  void onServerError(const ServerErrorMessage& error, ServerErrorOutcome& outcome) override;
  void onSessionEnded(SessionEndReason reason) override;
  void onConnectionLost(const ConnectionLoss& loss, std::vector<qtk::Future<void>>& teardowns) override;
  void dispose() override;
  void addDiagnostics(DiagnosticFacts& facts) const override;

  void handleIceServers(const IceServersMessage& message);
  void handleChannelJoined(const nlohmann::json& frame);
  void handleVoicePull(const nlohmann::json& frame);
  void handleChannelLeft(const nlohmann::json& frame);
  void handleSpeaking(const SpeakingMessage& message);
  void handleScreenShareStarted(const nlohmann::json& frame);
  void handleScreenShareViewers(const ScreenShareViewersMessage& message);
  void handleFriendCallIncoming(const nlohmann::json& frame);
  void handleFriendCallOutgoing(const nlohmann::json& frame);
  void handleFriendCallAccepted(const nlohmann::json& frame);
  // A call from a blocked user is refused without ringing; any other rings.
  void ringUnlessBlocked(const nlohmann::json& frame);
  // Ends the current call, unless the frame names a call this client already ended.
  void handleFriendCallEnded(const nlohmann::json& frame);
  void handleFriendSignal(const nlohmann::json& frame);
  // The user is in a voice channel and `channelId` is a channel of the open room.
  bool inVoiceOfOpenRoom(const std::string& channelId) const;
  // Stops the local voice session; `tellServer` leaves the channel on the server too.
  qtk::Future<void> stopVoiceLocal(bool tellServer, bool preserveMobileSession = false);
  // Ends the running call; `tellServer` sends "friendCallEnd". The call state ends with `status`.
  qtk::Future<void> closeFriendCallSession(bool tellServer, std::string status = "Özel görüşme sona erdi.");
  // The open peer connections take the new ICE servers; arrives with the voice mesh.
  void applyFreshIceConfiguration() {}

  ClientContext& context_;
  IceServerFreshness iceFreshness_{context_};
  std::shared_ptr<media::MediaEngine> engine_;
  std::unique_ptr<VoiceMesh> mesh_;
  DetachedVoiceSessions detachedSessions_;
  VoiceSessions* sessions_ = &detachedSessions_;
  std::function<void()> clearTournamentTalkKeys_;
  const CommunicationRestriction* restriction_ = nullptr;
  AppAlerts* alerts_ = nullptr;
  TickCounter levelTick_;
  TickCounter speakingTick_;
  std::map<std::string, RoomUser> remoteScreenShares_;
  std::set<std::string> screenDeliveryPeerIds_;
  std::map<std::string, std::vector<nlohmann::json>> screenShareViewers_;
  std::string screenShareEventMessage_;
  std::int64_t screenShareEventSerial_ = 0;
  bool screenShareOperationRunning_ = false;
  qtk::Timer screenQualityTimer_;
  bool cameraOperationRunning_ = false;
  VoiceVideo video_{context_};
};

}  // namespace quatrima
