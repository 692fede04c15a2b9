#include "app/services/client/core/websocket_connector_io.h"

#include <map>

#include <libsoup/soup.h>

#include "toolkit/async/scheduler.h"

namespace quatrima {
namespace {

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// One opening handshake in flight. Lives until libsoup calls back, which it always does (with a
// cancellation error after a time-out).
struct OpenRequest {
  qtk::Completer<std::shared_ptr<QuatrimaWebSocket>> result;
  SoupSession* session = nullptr;
  GCancellable* cancellable = nullptr;

  ~OpenRequest() {
    if (cancellable != nullptr) g_object_unref(cancellable);
    if (session != nullptr) g_object_unref(session);
  }
};

void handshakeFinished(GObject* source, GAsyncResult* asyncResult, gpointer data) {
  std::unique_ptr<std::shared_ptr<OpenRequest>> holder(static_cast<std::shared_ptr<OpenRequest>*>(data));
  OpenRequest& request = **holder;
  GError* raw = nullptr;
  SoupWebsocketConnection* connection =
      soup_session_websocket_connect_finish(SOUP_SESSION(source), asyncResult, &raw);
  ErrorPtr error(raw);
  if (connection == nullptr) {
    const std::string text = error ? error->message : "WebSocket açılamadı.";
    request.result.completeError(std::make_exception_ptr(WebSocketOpenError(text)));
    return;
  }
  soup_websocket_connection_set_max_incoming_payload_size(connection, kMaxIncomingFrameBytes);
  auto socket = std::make_shared<QuatrimaWebSocket>(connection);
  g_object_unref(connection);
  // Nobody waits any more (the time-out won): dropping `socket` closes it.
  request.result.complete(std::move(socket));
}

}  // namespace

// ---- TLS trust --------------------------------------------------------------------------------

TlsTrust::~TlsTrust() {
  if (database_ != nullptr) g_object_unref(database_);
}

qtk::Future<std::shared_ptr<TlsTrust>> securityContext(const std::filesystem::path& rootPem) {
  // Built once per file for the whole process; production only ever asks for the bundled root.
  static std::map<std::filesystem::path, qtk::Future<std::shared_ptr<TlsTrust>>> built;
  auto found = built.find(rootPem);
  if (found != built.end()) return found->second;

  qtk::Future<std::shared_ptr<TlsTrust>> result;
  GError* raw = nullptr;
  GTlsDatabase* database = g_tls_file_database_new(rootPem.c_str(), &raw);
  ErrorPtr error(raw);
  if (database == nullptr) {
    const std::string text = error ? error->message : "Güvenilen kök sertifika okunamadı.";
    result = qtk::Future<std::shared_ptr<TlsTrust>>::failed(std::make_exception_ptr(WebSocketOpenError(text)));
  } else {
    result = qtk::Future<std::shared_ptr<TlsTrust>>::ready(std::make_shared<TlsTrust>(database));
  }
  built.emplace(rootPem, result);
  return result;
}

// ---- Opening ----------------------------------------------------------------------------------

qtk::Future<std::shared_ptr<QuatrimaWebSocket>> connectQuatrimaWebSocket(std::string uri,
                                                                         std::filesystem::path rootPem) {
  const qtk::Future<std::shared_ptr<TlsTrust>> trusted = securityContext(rootPem);
  const std::shared_ptr<TlsTrust> trust = co_await trusted;

  SoupMessage* message = soup_message_new(SOUP_METHOD_GET, uri.c_str());
  if (message == nullptr) throw WebSocketOpenError("Geçersiz sunucu adresi: " + uri);

  auto request = std::make_shared<OpenRequest>();
  request->session = soup_session_new_with_options("tls-database", trust->database(), nullptr);
  request->cancellable = g_cancellable_new();
  soup_session_websocket_connect_async(request->session, message, nullptr, nullptr, G_PRIORITY_DEFAULT,
                                       request->cancellable, handshakeFinished,
                                       new std::shared_ptr<OpenRequest>(request));
  g_object_unref(message);

  const qtk::Future<std::shared_ptr<QuatrimaWebSocket>> opening =
      qtk::withTimeout(request->result.future(), std::chrono::duration_cast<qtk::Duration>(kWebSocketOpenLimit));
  try {
    co_return co_await opening;
  } catch (const qtk::TimeoutError&) {
    // Force the half-open connection down; libsoup still calls back, with a cancellation.
    g_cancellable_cancel(request->cancellable);
    soup_session_abort(request->session);
    throw WebSocketOpenError("Sunucu " + std::to_string(kWebSocketOpenLimit.count()) +
                             " saniye içinde yanıt vermedi.");
  }
}

// ---- The open socket --------------------------------------------------------------------------

QuatrimaWebSocket::QuatrimaWebSocket(SoupWebsocketConnection* connection) : connection_(connection) {
  g_object_ref(connection_);
  g_signal_connect(connection_, "message",
                   G_CALLBACK(+[](SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer self) {
                     // Only text frames carry messages; a binary frame is no JSON object.
                     if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
                     gsize size = 0;
                     const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                     static_cast<QuatrimaWebSocket*>(self)->onText(std::string_view(data, size));
                   }),
                   this);
  g_signal_connect(connection_, "error",
                   G_CALLBACK(+[](SoupWebsocketConnection*, GError* error, gpointer self) {
                     // libsoup reports an oversized frame with the close code it sends for it.
                     const bool tooLarge = error != nullptr && error->domain == SOUP_WEBSOCKET_ERROR &&
                                           error->code == SOUP_WEBSOCKET_CLOSE_TOO_BIG;
                     static_cast<QuatrimaWebSocket*>(self)->onEvent(
                         {tooLarge ? Event::Kind::frameTooLarge : Event::Kind::error,
                          error != nullptr ? error->message : "WebSocket hatası"});
                   }),
                   this);
  g_signal_connect(connection_, "closed", G_CALLBACK(+[](SoupWebsocketConnection*, gpointer self) {
                     static_cast<QuatrimaWebSocket*>(self)->onEvent({Event::Kind::done, {}});
                   }),
                   this);
}

QuatrimaWebSocket::~QuatrimaWebSocket() {
  g_signal_handlers_disconnect_by_data(connection_, this);
  if (soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_OPEN) {
    soup_websocket_connection_close(connection_, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
  }
  g_object_unref(connection_);
  for (auto& waiter : closeWaiters_) waiter.complete();
}

bool QuatrimaWebSocket::isOpen() const {
  return !closed_ && soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_OPEN;
}

bool QuatrimaWebSocket::sendText(const std::string& text) {
  if (!isOpen()) return false;
  soup_websocket_connection_send_text(connection_, text.c_str());
  return true;
}

qtk::Future<void> QuatrimaWebSocket::closeSink() {
  if (closed_ || soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_CLOSED) {
    return qtk::Future<void>::ready();
  }
  qtk::Completer<void> waiter;
  closeWaiters_.push_back(waiter);
  if (soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_OPEN) {
    soup_websocket_connection_close(connection_, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
  }
  return waiter.future();
}

void QuatrimaWebSocket::onText(std::string_view text) {
  if (!listening_ || draining_) {
    buffered_.push_back({Event::Kind::text, std::string(text)});
    return;
  }
  // Straight from libsoup's buffer: a busy channel brings thousands of frames a second.
  if (auto handler = handlers_.onText) handler(text);
}

void QuatrimaWebSocket::onEvent(Event event) {
  if (event.kind == Event::Kind::done) {
    closed_ = true;
    auto waiters = std::move(closeWaiters_);
    closeWaiters_.clear();
    for (auto& waiter : waiters) waiter.complete();
  }
  if (!listening_ || draining_) {
    buffered_.push_back(std::move(event));
    return;
  }
  deliver(event);
}

void QuatrimaWebSocket::deliver(const Event& event) {
  // Copy the handler: it may cancel the subscription while it runs.
  switch (event.kind) {
    case Event::Kind::text:
      if (auto handler = handlers_.onText) handler(event.text);
      break;
    case Event::Kind::error:
      if (auto handler = handlers_.onError) handler(event.text);
      break;
    case Event::Kind::frameTooLarge:
      if (auto handler = handlers_.onFrameTooLarge) {
        handler(event.text);
      } else if (auto fallback = handlers_.onError) {
        fallback(event.text);
      }
      break;
    case Event::Kind::done:
      if (auto handler = handlers_.onDone) handler();
      break;
  }
}

QuatrimaWebSocket::Subscription QuatrimaWebSocket::listen(Handlers handlers) {
  handlers_ = std::move(handlers);
  listening_ = true;
  ++listener_;
  if (!buffered_.empty() && !draining_) {
    // Delivered on the next loop turn, like any stream event, and before anything newer.
    draining_ = true;
    std::weak_ptr<QuatrimaWebSocket> weak = weak_from_this();
    qtk::Scheduler::current().post([weak] {
      if (auto self = weak.lock()) self->drainBuffered();
    });
  }
  return Subscription(weak_from_this(), listener_);
}

void QuatrimaWebSocket::drainBuffered() {
  while (listening_ && !buffered_.empty()) {
    Event event = std::move(buffered_.front());
    buffered_.pop_front();
    deliver(event);
  }
  draining_ = false;
}

void QuatrimaWebSocket::stopListening(std::uint64_t listener) {
  if (listener != listener_) return;  // a newer listener replaced that one
  listening_ = false;
  handlers_ = {};
}

QuatrimaWebSocket::Subscription::Subscription(Subscription&& other) noexcept
    : socket_(std::move(other.socket_)), listener_(other.listener_) {
  other.socket_.reset();
}

QuatrimaWebSocket::Subscription& QuatrimaWebSocket::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    cancel();
    socket_ = std::move(other.socket_);
    listener_ = other.listener_;
    other.socket_.reset();
  }
  return *this;
}

void QuatrimaWebSocket::Subscription::cancel() {
  if (auto socket = socket_.lock()) socket->stopListening(listener_);
  socket_.reset();
}

}  // namespace quatrima
