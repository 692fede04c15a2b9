#include "app/services/quatrima_client.h"

#include "app/models/date_time.h"
#include "app/services/client_platform.h"
#include "app/services/diagnostics/diagnostics_service.h"
#include "app/services/diagnostics/remote_reports.h"
#include "app/services/parts/quatrima_client_app_activity.h"
#include "app/services/parts/quatrima_client_camera.h"
#include "app/services/parts/quatrima_client_commands.h"
#include "app/services/parts/quatrima_client_e2e.h"
#include "app/services/parts/quatrima_client_file_transfer.h"
#include "app/services/parts/quatrima_client_friend_call.h"
#include "app/services/parts/quatrima_client_linux.h"
#include "app/services/parts/quatrima_client_outbox.h"
#include "app/services/parts/quatrima_client_protocol.h"
#include "app/services/parts/quatrima_client_push.h"
#include "app/services/parts/quatrima_client_remote_control.h"
#include "app/services/parts/quatrima_client_remote_game.h"
#include "app/services/parts/quatrima_client_room_e2e.h"
#include "app/services/parts/quatrima_client_screen_share.h"
#include "app/services/parts/quatrima_client_settings.h"
#include "app/services/parts/quatrima_client_shared_media.h"
#include "app/services/parts/quatrima_client_visual_triggers.h"
#include "app/services/parts/quatrima_client_voice.h"

namespace quatrima {

QuatrimaClient::QuatrimaClient(QuatrimaClientConfig config) : config_(std::move(config)) {
  serverUrl_ = resolveServerUrl(config_.serverUrl);
  trustedRootPem_ = config_.trustedRootPem.empty() ? bundledAssetPath("certificates/isrg-root-x1.pem")
                                                   : config_.trustedRootPem;
  secureStore_ = config_.secureStore ? config_.secureStore : std::make_shared<platform::LibsecretSecureStore>();
  launcher_ = config_.launcher ? config_.launcher : std::make_shared<platform::SubprocessLauncher>();
  diagnostics_ = config_.diagnostics != nullptr ? config_.diagnostics : &DiagnosticsService::instance();
  remoteReports_ = config_.remoteReports != nullptr ? config_.remoteReports : &RemoteReports::instance();

  protocol_ = std::make_unique<QuatrimaClientProtocol>(*this);
  commands_ = std::make_unique<QuatrimaClientCommands>(*this);
  outbox_ = std::make_unique<QuatrimaClientOutbox>(*this);
  settings_ = std::make_unique<QuatrimaClientSettings>(*this);
  push_ = std::make_unique<QuatrimaClientPush>(*this);
  appActivity_ = std::make_unique<QuatrimaClientAppActivity>(*this);
  e2e_ = std::make_unique<QuatrimaClientE2e>(*this);
  roomE2e_ = std::make_unique<QuatrimaClientRoomE2e>(*this);
  voice_ = std::make_unique<QuatrimaClientVoice>(*this);
  friendCall_ = std::make_unique<QuatrimaClientFriendCall>(*this);
  camera_ = std::make_unique<QuatrimaClientCamera>(*this);
  screenShare_ = std::make_unique<QuatrimaClientScreenShare>(*this);
  fileTransfer_ = std::make_unique<QuatrimaClientFileTransfer>(*this);
  sharedMedia_ = std::make_unique<QuatrimaClientSharedMedia>(*this);
  remoteControl_ = std::make_unique<QuatrimaClientRemoteControl>(*this);
  remoteGame_ = std::make_unique<QuatrimaClientRemoteGame>(*this);
  linuxInput_ = std::make_unique<QuatrimaClientLinuxInput>(*this);
  visualTriggers_ = std::make_unique<QuatrimaClientVisualTriggers>(*this);

  // Every server message type has exactly one owner; registering a type twice throws here.
  MessageDispatcher& dispatcher = protocol_->dispatcher();
  protocol_->registerHandlers(dispatcher);
  e2e_->registerHandlers(dispatcher);
  roomE2e_->registerHandlers(dispatcher);
  voice_->registerHandlers(dispatcher);
  friendCall_->registerHandlers(dispatcher);
  screenShare_->registerHandlers(dispatcher);
  fileTransfer_->registerHandlers(dispatcher);
  sharedMedia_->registerHandlers(dispatcher);
  remoteControl_->registerHandlers(dispatcher);
  remoteGame_->registerHandlers(dispatcher);
}

QuatrimaClient::~QuatrimaClient() {
  if (!life_->disposed) dispose();
  life_->destroyed = true;
}

void QuatrimaClient::notifyListeners() {
  if (life_->disposed) return;
  qtk::ChangeNotifier::notifyListeners();
}

void QuatrimaClient::setStatusMessage(std::string text) {
  QuatrimaStateChanges changes;
  changes.status = std::move(text);
  state_ = state_->copyWith(changes);
  notifyListeners();
}

void QuatrimaClient::_record(std::string category, std::string message, std::string level,
                             nlohmann::json details) const {
  // The log reports its own write failures; nobody waits for the line.
  diagnostics_->record(std::move(category), std::move(message), std::move(level), std::move(details));
}

std::string QuatrimaClient::httpOrigin() const { return httpOriginOf(serverUrl_); }

std::string QuatrimaClient::_deviceInfo() const { return describeDevice(deviceHostName(), deviceId_); }

bool QuatrimaClient::privacyNoticePending() const {
  const QuatrimaClientProtocol& session = *protocol_;
  return state_->user().has_value() && session.privacyNoticeStatusKnown && !session.privacyNoticeVersion.empty() &&
         session.privacyNoticeAcknowledgedVersion != session.privacyNoticeVersion;
}

nlohmann::ordered_json QuatrimaClient::diagnosticSnapshot() const {
  const QuatrimaState& s = *state_;
  const QuatrimaClientProtocol& session = *protocol_;
  const QuatrimaClientScreenShare& screens = *screenShare_;

  std::size_t explicitViewers = 0;
  if (s.clientId()) {
    if (const auto viewers = screens.screenShareViewers.find(*s.clientId()); viewers != screens.screenShareViewers.end()) {
      for (const auto& viewer : viewers->second) {
        const bool implicit = viewer.is_object() && viewer.contains("implicit") && viewer["implicit"].is_boolean() &&
                              viewer["implicit"].get<bool>();
        if (!implicit) ++explicitViewers;
      }
    }
  }
  nlohmann::ordered_json screenDelivery;
  screenDelivery["availableShareCount"] = screens.remoteScreenShares.size();
  screenDelivery["subscriptionAnnouncements"] = session._screenSubscriptionsSupported;
  screenDelivery["selectiveDelivery"] = session._screenSelectiveDeliverySupported;
  screenDelivery["deliveryMode"] =
      session._screenSelectiveDeliverySupported ? "subscribers-and-legacy" : "legacy-broadcast";
  screenDelivery["deliveryPeerCount"] = screens.screenDeliveryPeerIds.size();
  screenDelivery["explicitViewerCount"] = explicitViewers;

  // Peers are numbered by their place in the table; connection ids never reach the snapshot.
  nlohmann::ordered_json peers = nlohmann::ordered_json::array();
  std::size_t position = 0;
  for (const auto& peer : voice_->peerSummaries()) {
    nlohmann::ordered_json entry;
    entry["peer"] = "peer-" + std::to_string(++position);
    const auto version = session.peerAppVersions.find(peer.connectionId);
    entry["appVersion"] = version != session.peerAppVersions.end() ? version->second : std::string("unknown");
    entry["sendingScreen"] = peer.sendingScreen;
    entry["receivingScreen"] = peer.receivingScreen;
    entry["metrics"] = peer.metrics ? nlohmann::ordered_json::parse(peer.metrics->dump()) : nlohmann::ordered_json();
    peers.push_back(std::move(entry));
  }

  nlohmann::ordered_json snapshot;
  snapshot["version"] = currentAppVersion();
  snapshot["serverVersion"] = session._serverVersion;
  snapshot["windowsAudioPolicy"] = nlohmann::ordered_json::parse(windowsAudioPolicy_.dump());
  snapshot["screenDelivery"] = std::move(screenDelivery);
  snapshot["peers"] = std::move(peers);
  snapshot["connected"] = s.connected();
  snapshot["authenticated"] = s.user().has_value();
  snapshot["inRoom"] = s.currentRoomId().has_value();
  snapshot["voiceConnected"] = s.voiceChannelId().has_value();
  snapshot["voiceMode"] = s.voiceMode();
  snapshot["muted"] = s.muted();
  snapshot["deafened"] = s.deafened();
  snapshot["noiseEngine"] = s.noiseEngine();
  snapshot["micLevel"] = s.micLevel();
  snapshot["inputDeviceSelected"] = !s.inputDeviceId().empty();
  snapshot["outputDeviceSelected"] = !s.outputDeviceId().empty();
  snapshot["audioInputCount"] = s.audioInputs().size();
  snapshot["audioOutputCount"] = s.audioOutputs().size();
  snapshot["connectedPeerCount"] = s.connectedPeerCount();
  snapshot["rttMs"] = s.qualityRttMs();
  snapshot["packetLossPercent"] = s.qualityPacketLoss();
  snapshot["jitterMs"] = s.qualityJitterMs();
  snapshot["bitrateKbps"] = s.qualityBitrateKbps();
  snapshot["concealedSamples"] = s.qualityConcealedSamples();
  snapshot["connectionRoute"] = s.qualityRoute();
  snapshot["screenSharing"] = s.screenSharing();
  snapshot["remoteScreenCount"] = screens.remoteScreenRendererCount();
  snapshot["globalInputAvailable"] = linuxInput_->globalInputAvailable;
  snapshot["globalInputCapture"] = linuxInput_->globalInputCapture;
  snapshot["overlayEnabled"] = s.overlayEnabled();
  snapshot["overlayScale"] = s.overlayScale();
  snapshot["startOnBoot"] = s.startOnBoot();
  snapshot["reconnectAttempt"] = reconnectAttempt_;
  snapshot["restorePending"] = restorePending_;
  snapshot["heartbeatRequired"] = heartbeatRequired_;
  snapshot["lastHeartbeatAckAt"] =
      lastHeartbeatAckWallAt_ ? nlohmann::ordered_json(formatIso8601Utc(*lastHeartbeatAckWallAt_)) : nullptr;
  snapshot["cameraEnabled"] = s.cameraEnabled();
  snapshot["mediaOperationInProgress"] = screens.screenShareOperationRunning || camera_->cameraOperationRunning;
  return snapshot;
}

void QuatrimaClient::dispose() {
  if (life_->disposed) return;

  // Waiters first, while their callers can still be told why.
  commands_->_endWaitsForDispose();
  life_->disposed = true;

  fileTransfer_->_cancelUploadsForDispose();
  levelTick_.dispose();
  speakingTick_.dispose();
  outbox_->_cancelRetryTimer();
  outbox_->_failWaitersForDispose();
  roomE2e_->_roomE2eCompletePendingWaiters();
  outbox_->_releaseQueueForDispose();
  fileTransfer_->_releasePublishedChannelFiles();
  remoteReports_->detach();

  linuxInput_->globalInputCapture = false;
  linuxInput_->_removeLinuxHardwareInput();
  linuxInput_->_unregisterLinuxHotKeys();

  reconnectTimer_.cancel();
  heartbeatTimer_.cancel();
  restoreTimer_.cancel();
  settings_->deviceChangeTimer.cancel();
  voice_->_cancelTimers();
  settings_->micTestTimer.cancel();
  screenShare_->screenQualityTimer.cancel();
  sharedMedia_->soundStageWatchdog.cancel();
  remoteGame_->runtimeMonitorTimer.cancel();
  appActivityTimer_.cancel();

  if (socketSubscription_) socketSubscription_->cancel();
  if (socket_) socket_->closeSink();

  if (settings_->mediaDeviceMonitorInstalled) settings_->_removeMediaDeviceMonitor();
  settings_->_disposeAppSoundPlayers();
  sharedMedia_->_disposeSoundStagePlayer();

  globalInputEvents_.close();
  windowToggleRequests_.close();
  remoteInputReleaseRequests_.close();
  fileTransfer_->_closeAllFileTransfers();
  fileTransferEvents_.close();

  settings_->stopMicTest();

  // None of these tells the server; their continuations find the client disposed.
  friendCall_->_closeFriendCallSession(false);
  remoteControl_->_closeRemoteControlSession(false);
  voice_->_stopVoiceLocal(false);
}

}  // namespace quatrima
