// The server connection of the core: one attempt at a time, the session token and device id
// loaded before the socket opens, the modules' preparation, the socket's frames handed to the
// dispatcher, and every outgoing message written by send().
#include <algorithm>

#include "app/models/text_units.h"
#include "app/platform/preference_store.h"
#include "app/platform/secure_store.h"
#include "app/services/client/core/client_core.h"
#include "app/services/client/core/client_platform.h"
#include "app/services/client/core/client_text.h"

namespace quatrima {
namespace {

// A stored device id shorter than this is replaced.
constexpr std::size_t kMinimumStoredDeviceId = 8;

// Writes or deletes the stored session token; a store that fails leaves the token in memory only.
qtk::Future<void> storeSessionToken(std::shared_ptr<platform::SecureStore> store, std::string token) {
  try {
    const qtk::Future<void> stored =
        token.empty() ? store->remove(client_text::kSessionKey) : store->write(client_text::kSessionKey, token);
    co_await stored;
  } catch (...) {
  }
}

}  // namespace

// ---- Attempts ------------------------------------------------------------------------------------

qtk::Future<void> ClientCore::connect() {
  if (life_->disposed) return qtk::Future<void>::ready();
  if (connectFuture_) return *connectFuture_;
  connectFuture_ = runConnectAttempt();
  notify();
  return *connectFuture_;
}

qtk::Future<void> ClientCore::runConnectAttempt() {
  const auto life = life_;
  std::exception_ptr failure;
  try {
    const qtk::Future<void> running = attempt();
    co_await running;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!life->destroyed) {
    connectFuture_.reset();
    notify();
  }
  if (failure) std::rethrow_exception(failure);
}

qtk::Future<void> ClientCore::reconnectNow() { return runReconnectNow(); }

qtk::Future<void> ClientCore::runReconnectNow() {
  const auto life = life_;
  if (life->disposed || connectFuture_) co_return;
  reconnectTimer_.cancel();
  if (reconnectCleanup_) {
    const qtk::Future<void> cleanup = *reconnectCleanup_;
    co_await cleanup;
  }
  if (life->disposed || connectFuture_) co_return;
  reconnectScheduled_ = false;
  const qtk::Future<void> started = connect();
  co_await started;
}

qtk::Future<void> ClientCore::attempt() {
  const auto life = life_;
  if (life->disposed) co_return;

  const std::uint64_t generation = ++connectGeneration_;
  // This attempt replaces a scheduled reconnect, whoever started it; a failure of it must be
  // able to schedule the next one.
  reconnectTimer_.cancel();
  reconnectScheduled_ = false;
  heartbeatTimer_.cancel();
  heartbeatRequired_ = false;
  record("connection", "Sunucu bağlantısı başlatıldı.");
  forEachModule("onConnectAttempt", [](ClientModule& module) { module.onConnectAttempt(); });

  // The preference store; the default one reads its file when first opened.
  prefs_ = dependencies_.openPreferences();

  // The session token: a store that cannot be read means signing in again.
  std::string token;
  try {
    const qtk::Future<std::optional<std::string>> reading = dependencies_.secureStore->read(client_text::kSessionKey);
    const std::optional<std::string> stored = co_await reading;
    token = stored.value_or("");
  } catch (...) {
    token.clear();
  }
  if (life->disposed) co_return;
  sessionToken_ = token;

  // Older versions kept the token among the preferences: move it, then remove it either way.
  const std::string legacy = prefs_->getString(client_text::kSessionKey).value_or("");
  if (sessionToken_.empty() && !legacy.empty()) {
    sessionToken_ = legacy;
    try {
      const qtk::Future<void> moving = dependencies_.secureStore->write(client_text::kSessionKey, legacy);
      co_await moving;
    } catch (...) {
      // The token still serves this run; the next sign-in stores it again.
    }
    if (life->disposed) co_return;
  }
  if (!legacy.empty()) {
    prefs_->remove(client_text::kSessionKey);
    const qtk::Future<void> removal = prefs_->flush();
    co_await removal;
    if (life->disposed) co_return;
  }

  const std::string storedDeviceId = prefs_->getString(client_text::kDeviceIdKey).value_or("");
  if (utf16Length(storedDeviceId) < kMinimumStoredDeviceId) {
    deviceId_ = newDeviceId();
    prefs_->set(client_text::kDeviceIdKey, deviceId_);
    const qtk::Future<void> written = prefs_->flush();
    co_await written;
    if (life->disposed) co_return;
  } else {
    deviceId_ = storedDeviceId;
  }

  // The settings, the device monitor and the global shortcuts, module by module.
  for (ClientModule* module : hookOrder()) {
    if (hookObserver_) hookObserver_("prepareConnection", module->name());
    const qtk::Future<void> prepared = module->prepareConnection();
    co_await prepared;
    if (life->disposed) co_return;
  }

  if (socketSubscription_) {
    socketSubscription_->cancel();
    socketSubscription_.reset();
  }
  if (socket_) {
    const std::shared_ptr<QuatrimaWebSocket> previous = socket_;
    const qtk::Future<void> closing = previous->closeSink();
    co_await closing;
    if (life->disposed) co_return;
  }

  setStatusMessage(client_text::kConnecting);

  try {
    const qtk::Future<std::shared_ptr<QuatrimaWebSocket>> opening =
        connectQuatrimaWebSocket(serverUrl_, dependencies_.trustedRootPem);
    std::shared_ptr<QuatrimaWebSocket> channel = co_await opening;
    if (life->disposed || connectGeneration_ != generation) {
      // Disposed or superseded while opening: close the newcomer and touch nothing else.
      const qtk::Future<void> closing = channel->closeSink();
      co_await closing;
      co_return;
    }
    socket_ = channel;
    subscribe(channel, generation);
  } catch (const std::exception& error) {
    if (life->disposed) co_return;
    record("connection", "Sunucu bağlantısı başlatılamadı.", "error", {{"error", error.what()}});
    scheduleReconnect(std::string(client_text::kConnectFailedPrefix) + error.what(), generation);
  }
}

void ClientCore::subscribe(const std::shared_ptr<QuatrimaWebSocket>& socket, std::uint64_t generation) {
  QuatrimaWebSocket::Handlers handlers;
  handlers.onText = [this](std::string_view text) { receive(text); };
  handlers.onError = [this, generation](const std::string& error) {
    record("connection", "WebSocket bağlantısı kurulamadı.", "error", {{"error", error}});
    scheduleReconnect(client_text::kServerUnreachable, generation);
  };
  handlers.onMessageTooLarge = [this, generation](const std::string& error) {
    // The server is reachable; one answer was too large. Say so in the log, not "unreachable".
    record("connection", "Sunucudan gelen mesaj izin verilen boyutu aştı; bağlantı yenileniyor.", "error",
           {{"error", error}, {"limitBytes", kMaxIncomingMessageBytes}});
    scheduleReconnect(client_text::kConnectionDropped, generation);
  };
  handlers.onDone = [this, generation] { scheduleReconnect(client_text::kConnectionDropped, generation); };
  socketSubscription_ = socket->listen(std::move(handlers));
}

// ---- Sending ---------------------------------------------------------------------------------------

bool ClientCore::send(const nlohmann::json& message) {
  if (life_->disposed || !socket_) return false;
  const auto text = frameText(message, envelope_);
  return text.has_value() && socket_->sendText(*text);
}

bool ClientCore::sendOrdered(const nlohmann::ordered_json& message) {
  if (life_->disposed || !socket_) return false;
  const auto text = frameText(message, envelope_);
  return text.has_value() && socket_->sendText(*text);
}

bool ClientCore::sendOrdered(const nlohmann::ordered_json& message, const WrittenJsonList& written) {
  if (life_->disposed || !socket_) return false;
  const auto text = frameText(message, written, envelope_);
  return text.has_value() && socket_->sendText(*text);
}

// ---- Session token -------------------------------------------------------------------------------

void ClientCore::setSessionToken(std::string token, std::optional<std::string> accountId) {
  sessionToken_ = token;
  if (sessionTokenChanged_) sessionTokenChanged_(sessionToken_, accountId);
  persistSessionToken(std::move(token));
}

qtk::Future<void> ClientCore::persistSessionToken(std::string token) {
  // Writes go to the store one after another, so a sign-out right after a sign-in can never
  // leave the older token stored behind the newer removal.
  return tokenWrites_.enqueue([store = dependencies_.secureStore, token = std::move(token)] {
    return storeSessionToken(store, token);
  });
}

}  // namespace quatrima
