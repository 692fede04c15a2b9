// Keeping the connection alive and bringing it back: the heartbeat and its silence rule, the
// reconnect with a short bounded back-off, and the restore of the room the user had open once
// the next sign-in succeeds.
#include <algorithm>

#include "app/models/date_time.h"
#include "app/services/client/core/client_core.h"
#include "app/services/client/core/client_text.h"

namespace quatrima {
namespace {

constexpr std::chrono::seconds kReconnectBase{2};
constexpr std::chrono::seconds kReconnectCap{20};
constexpr int kLongestDoubling = 3;
constexpr int kJitterMillisecondsBelow = 900;

}  // namespace

// ---- Heartbeat ------------------------------------------------------------------------------------

void ClientCore::startHeartbeat() {
  heartbeatTimer_.cancel();
  // Servers that do not ask for it get no heartbeat; a silent one is then noticed only when the
  // socket ends.
  if (!heartbeatRequired_) return;
  lastHeartbeatAckAt_ = scheduler().now();
  lastHeartbeatAckWallAt_ = scheduler().wallNow();
  heartbeatTick();
  heartbeatTimer_ = qtk::Timer::periodic(kHeartbeatInterval, [this] { heartbeatTick(); });
}

void ClientCore::heartbeatTick() {
  if (life_->disposed) return;
  if (!state_->connected() || !state_->user().has_value()) return;
  if (lastHeartbeatAckAt_ && scheduler().now() - *lastHeartbeatAckAt_ > kHeartbeatSilenceLimit) {
    scheduleReconnect(client_text::kHeartbeatSilent, connectGeneration_);
    // The end of this socket's stream then finds the reconnect already scheduled.
    if (socket_) socket_->closeSink();
    return;
  }
  nlohmann::json heartbeat = {{"type", "heartbeat"},
                              {"roomId", nullptr},
                              {"channelId", nullptr},
                              {"sentAt", formatIso8601Utc(scheduler().wallNow())}};
  if (state_->currentRoomId()) heartbeat["roomId"] = *state_->currentRoomId();
  if (state_->voiceChannelId()) heartbeat["channelId"] = *state_->voiceChannelId();
  send(heartbeat);
}

void ClientCore::heartbeatAcknowledged() {
  lastHeartbeatAckAt_ = scheduler().now();
  lastHeartbeatAckWallAt_ = scheduler().wallNow();
}

// ---- Reconnect ------------------------------------------------------------------------------------

void ClientCore::scheduleReconnect(const std::string& reason, std::uint64_t generation) {
  // Reports of a replaced socket, and a second report of the same loss, change nothing.
  if (life_->disposed || generation != connectGeneration_) return;
  if (reconnectTimer_.isActive() || reconnectScheduled_) return;

  captureReconnectState();
  heartbeatTimer_.cancel();
  lastHeartbeatAckAt_.reset();
  lastHeartbeatAckWallAt_.reset();
  reconnectScheduled_ = true;
  record("connection", reason, "warning");
  connectionLost_ = true;
  // The modules end what must not outlive the connection; the next attempt waits for it.
  const ConnectionLoss loss{restorePending_ && restore_.voiceChannelId.has_value()};
  std::vector<qtk::Future<void>> teardowns;
  forEachModule("onConnectionLost", [&](ClientModule& module) { module.onConnectionLost(loss, teardowns); });
  reconnectCleanup_ = guardedCleanup(std::move(teardowns));

  QuatrimaStateChanges changes;
  changes.connected = false;
  changes.status = reason;
  update(changes);
  notify();

  const std::chrono::milliseconds delay = nextReconnectDelay();
  ++reconnectAttempt_;
  reconnectTimer_ = qtk::Timer::oneShot(delay, [this] { reconnectWhenClean(); });
}

std::chrono::milliseconds ClientCore::nextReconnectDelay() {
  const int doublings = std::min(reconnectAttempt_, kLongestDoubling);
  const std::chrono::milliseconds base = std::min<std::chrono::milliseconds>(kReconnectBase * (1 << doublings), kReconnectCap);
  std::uniform_int_distribution<int> jitter(0, kJitterMillisecondsBelow - 1);
  return base + std::chrono::milliseconds(jitter(jitter_));
}

qtk::Future<void> ClientCore::guardedCleanup(std::vector<qtk::Future<void>> teardowns) {
  const auto life = life_;
  for (const qtk::Future<void>& teardown : teardowns) {
    std::string failure;
    try {
      co_await teardown;
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      failure = "bilinmeyen hata";
    }
    // A failed teardown does not hold the reconnect back; it is only logged.
    if (!failure.empty() && !life->destroyed) {
      record("connection", "Bağlantı temizliği tamamlanamadı: " + failure, "error");
    }
  }
}

qtk::Future<void> ClientCore::reconnectWhenClean() {
  const auto life = life_;
  if (reconnectCleanup_) {
    const qtk::Future<void> cleanup = *reconnectCleanup_;
    co_await cleanup;
  }
  if (life->disposed) co_return;
  reconnectScheduled_ = false;
  connect();
}

// ---- Restore ----------------------------------------------------------------------------------------

void ClientCore::captureReconnectState() {
  // What the user had open before the first loss survives repeated failures.
  if (restorePending_) return;
  if (!state_->user().has_value() || !state_->currentRoomId() || state_->currentRoomId()->empty()) return;
  restorePending_ = true;
  restore_.roomId = state_->currentRoomId();
  restore_.voiceChannelId = state_->voiceChannelId();
  restore_.channelId = state_->selectedChannelId();
  restore_.homeVisible = state_->homeVisible();
  restore_.muted = state_->muted();
  restore_.deafened = state_->deafened();
}

void ClientCore::restoreAfterAuthentication() {
  reconnectAttempt_ = 0;
  reconnectScheduled_ = false;
  if (!restorePending_ || !restore_.roomId) return;
  restoreTimer_.cancel();
  setStatusMessage(client_text::kRestoring);
  record("connection-recovery", "Önceki oturum geri yükleniyor.", "info",
         {{"room", *restore_.roomId}, {"voiceRequested", restore_.voiceChannelId.has_value()}});
  send({{"type", "openRoom"}, {"roomId", *restore_.roomId}});
  restoreTimer_ = qtk::Timer::oneShot(kRestoreLimit, [this] {
    if (!restorePending_) return;
    clearReconnectRestore();
    setStatusMessage(client_text::kRestoreFailed);
  });
}

void ClientCore::completeRestore(const std::string& roomId, const std::vector<std::string>& roomChannelIds) {
  const std::optional<std::string> voiceChannel = restore_.voiceChannelId;
  const bool rejoinVoice =
      voiceChannel && std::find(roomChannelIds.begin(), roomChannelIds.end(), *voiceChannel) != roomChannelIds.end();
  if (rejoinVoice && rejoinVoice_) rejoinVoice_(*voiceChannel);
  record("connection-recovery", rejoinVoice ? "Oda geri yüklendi; ses bağlantısı yeniden kuruluyor." : "Oda geri yüklendi.",
         "info", {{"roomId", roomId}, {"voiceRestored", rejoinVoice}});
  clearReconnectRestore();
}

void ClientCore::clearReconnectRestore() {
  restoreTimer_.cancel();
  restorePending_ = false;
  restore_ = RestoreTarget{};
}

}  // namespace quatrima
