// Keeping the connection of QuatrimaClient alive and bringing it back: the heartbeat and its
// silence rule, the reconnect with a short bounded back-off, and the restore of the room the
// user had open once the next sign-in succeeds.
#include <algorithm>
#include <iostream>

#include "app/models/date_time.h"
#include "app/services/parts/quatrima_client_app_activity.h"
#include "app/services/parts/quatrima_client_voice.h"
#include "app/services/quatrima_client.h"

namespace quatrima {
namespace {

// The wait doubles at most three times, so it runs 2, 4, 8 and then 16 s; the jitter adds up to
// 899 ms.
constexpr std::chrono::seconds kReconnectBase{2};
constexpr std::chrono::seconds kReconnectCap{20};
constexpr int kLongestDoubling = 3;
constexpr int kJitterMillisecondsBelow = 900;

}  // namespace

// ---- Heartbeat ------------------------------------------------------------------------------------

void QuatrimaClient::_startHeartbeat() {
  // Cancelled before the check below, so a server that asks for no heartbeat does not inherit a
  // running timer.
  heartbeatTimer_.cancel();
  // Servers that do not ask for it get no heartbeat; a silent one is then noticed only when the
  // socket ends.
  if (!heartbeatRequired_) return;
  // Silence is counted from now; an older acknowledgement time could make the first tick report a
  // loss at once.
  lastHeartbeatAckAt_ = qtk::Scheduler::current().now();
  lastHeartbeatAckWallAt_ = qtk::Scheduler::current().wallNow();
  // The first heartbeat goes out immediately, because the periodic timer first fires one interval
  // later. The tick sends nothing unless the state is connected and has a user, so both must be
  // set before this call.
  heartbeatTick();
  heartbeatTimer_ = qtk::Timer::periodic(kHeartbeatInterval, [this] { heartbeatTick(); });
}

void QuatrimaClient::heartbeatTick() {
  if (life_->disposed) return;
  if (!state_->connected() || !state_->user().has_value()) return;
  // The silence is checked before sending, and reaching the limit exactly is not yet a loss. A
  // silent connection gets no further heartbeat: the reconnect is scheduled and the tick ends.
  if (lastHeartbeatAckAt_ && qtk::Scheduler::current().now() - *lastHeartbeatAckAt_ > kHeartbeatSilenceLimit) {
    _scheduleReconnect(client_text::kHeartbeatSilent, connectGeneration_);
    // The end of this socket's stream then finds the reconnect already scheduled.
    if (socket_) socket_->closeSink();
    return;
  }
  // Both ids start as explicit nulls, so the keys are in the message even when no room or voice
  // channel is open.
  nlohmann::json heartbeat = {{"type", "heartbeat"},
                              {"roomId", nullptr},
                              {"channelId", nullptr},
                              {"sentAt", formatIso8601Utc(qtk::Scheduler::current().wallNow())}};
  if (state_->currentRoomId()) heartbeat["roomId"] = *state_->currentRoomId();
  if (state_->voiceChannelId()) heartbeat["channelId"] = *state_->voiceChannelId();
  _send(heartbeat);
}

void QuatrimaClient::_heartbeatAcknowledged() {
  lastHeartbeatAckAt_ = qtk::Scheduler::current().now();
  lastHeartbeatAckWallAt_ = qtk::Scheduler::current().wallNow();
}

// ---- Reconnect ------------------------------------------------------------------------------------

void QuatrimaClient::_scheduleReconnect(const std::string& reason, std::uint64_t generation) {
  // Reports of a replaced socket, and a second report of the same loss, change nothing.
  if (life_->disposed || generation != connectGeneration_) return;
  // Two checks are needed: once the timer has fired it is no longer active, yet reconnectWhenClean
  // may still be waiting for the clean-up. The flag covers that gap.
  if (reconnectTimer_.isActive() || reconnectScheduled_) return;

  // Captured first, because it reads the user, room and voice channel from the state, which the
  // steps below tear down or replace.
  _captureReconnectState();
  heartbeatTimer_.cancel();
  lastHeartbeatAckAt_.reset();
  lastHeartbeatAckWallAt_.reset();
  reconnectScheduled_ = true;
  _record("connection", reason, "warning");
  connectionLost_ = true;
  appActivity_->_resetAppActivities();
  reconnectCleanup_ = guardedCleanup(_teardownForReconnect());

  QuatrimaStateChanges changes;
  changes.connected = false;
  changes.status = reason;
  state_ = state_->copyWith(changes);
  notifyListeners();

  // The delay is taken before the counter rises, so the first attempt after a sign-in uses the 2 s
  // base.
  const std::chrono::milliseconds delay = nextReconnectDelay();
  ++reconnectAttempt_;
  reconnectTimer_ = qtk::Timer::oneShot(delay, [this] { reconnectWhenClean(); });
}

// The attempt number is capped before the shift, which also keeps the shift small however long the
// server is away. For attempt 5, doublings is 3 and the base 2 s * 8 = 16 s, so the result lies
// between 16.000 and 16.899 s.
std::chrono::milliseconds QuatrimaClient::nextReconnectDelay() {
  const int doublings = std::min(reconnectAttempt_, kLongestDoubling);
  const std::chrono::milliseconds base = std::min<std::chrono::milliseconds>(kReconnectBase * (1 << doublings), kReconnectCap);
  // The distribution includes both of its ends, hence the minus one.
  std::uniform_int_distribution<int> jitter(0, kJitterMillisecondsBelow - 1);
  return base + std::chrono::milliseconds(jitter(jitter_));
}

// Awaits the teardown and logs a failure instead of passing it on, so reconnectWhenClean can await
// the result and still reach connect() after a failed clean-up.
qtk::Future<void> QuatrimaClient::guardedCleanup(qtk::Future<void> teardown) {
  try {
    co_await teardown;
  } catch (const std::exception& error) {
    std::cerr << "QUATRIMA: Bağlantı temizliği tamamlanamadı: " << error.what() << std::endl;
  } catch (...) {
    std::cerr << "QUATRIMA: Bağlantı temizliği tamamlanamadı: bilinmeyen hata" << std::endl;
  }
}

qtk::Future<void> QuatrimaClient::reconnectWhenClean() {
  // A copy of the shared life record, since the client may be gone when the wait ends. After the
  // wait, `disposed` is read through this copy before any member is touched.
  const auto life = life_;
  if (reconnectCleanup_) {
    // A copy of the future is awaited, so the wait does not depend on `reconnectCleanup_` keeping
    // its value.
    const qtk::Future<void> cleanup = *reconnectCleanup_;
    co_await cleanup;
  }
  if (life->disposed) co_return;
  // Lowered before connect(), because _scheduleReconnect ignores a loss while the flag is up and a
  // failed attempt could not schedule the next one.
  reconnectScheduled_ = false;
  connect();
}

// ---- Restore ----------------------------------------------------------------------------------------

void QuatrimaClient::_captureReconnectState() {
  // What the user had open before the first loss survives repeated failures.
  if (restorePending_) return;
  // With no signed-in user or no open room there is nothing to restore, and the pending flag stays
  // down.
  if (!state_->user().has_value() || !state_->currentRoomId() || state_->currentRoomId()->empty()) return;
  restorePending_ = true;
  restore_.roomId = state_->currentRoomId();
  restore_.voiceChannelId = state_->voiceChannelId();
  restore_.channelId = state_->selectedChannelId();
  restore_.homeVisible = state_->homeVisible();
  restore_.muted = state_->muted();
  restore_.deafened = state_->deafened();
}

void QuatrimaClient::_restoreAfterAuthentication() {
  // A successful sign-in ends the back-off: the next loss starts again at the 2 s base.
  reconnectAttempt_ = 0;
  reconnectScheduled_ = false;
  if (!restorePending_ || !restore_.roomId) return;
  restoreTimer_.cancel();
  setStatusMessage(client_text::kRestoring);
  _record("connection-recovery", "Önceki oturum geri yükleniyor.", "info",
          {{"room", *restore_.roomId}, {"voiceRequested", restore_.voiceChannelId.has_value()}});
  _send({{"type", "openRoom"}, {"roomId", *restore_.roomId}});
  // Gives up when the restore is not completed within kRestoreLimit. Completing or clearing it
  // cancels this timer, and the flag is checked again in case it still fires.
  restoreTimer_ = qtk::Timer::oneShot(kRestoreLimit, [this] {
    if (!restorePending_) return;
    _clearReconnectRestore();
    setStatusMessage(client_text::kRestoreFailed);
  });
}

// Joins the earlier voice channel again only if the room still lists it. If "v1" was open and the
// room now has "v2" and "v3", the room counts as restored without voice.
void QuatrimaClient::_completeRestore(const std::string& roomId, const std::vector<std::string>& roomChannelIds) {
  const std::optional<std::string> voiceChannel = restore_.voiceChannelId;
  const bool rejoinVoice =
      voiceChannel && std::find(roomChannelIds.begin(), roomChannelIds.end(), *voiceChannel) != roomChannelIds.end();
  if (rejoinVoice) voice_->joinVoice(*voiceChannel);
  _record("connection-recovery",
          rejoinVoice ? "Oda geri yüklendi; ses bağlantısı yeniden kuruluyor." : "Oda geri yüklendi.", "info",
          {{"roomId", roomId}, {"voiceRestored", rejoinVoice}});
  // Comes last; it also stops the time limit, which would otherwise report a failed restore later.
  _clearReconnectRestore();
}

// Timer, flag and target are cleared together, so a later loss can capture a new target; while the
// flag is up, _captureReconnectState keeps the old one.
void QuatrimaClient::_clearReconnectRestore() {
  restoreTimer_.cancel();
  restorePending_ = false;
  restore_ = RestoreTarget{};
}

}  // namespace quatrima
