#include "app/services/client/core/websocket_connector_io.h"

#include <array>
#include <map>
#include <optional>

#include <libsoup/soup.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include "app/services/client/core/message_bounded_stream.h"
#include "app/services/client/core/parsed_uri.h"
#include "app/services/client/core/websocket_handshake.h"
#include "toolkit/async/gio_call.h"
#include "toolkit/async/scheduler.h"

namespace quatrima {
namespace {

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

constexpr std::size_t kHeadReadSize = 4096;

// Only the bundled root is trusted: the TLS connection gets the database as its handshake starts.
void trustOnlyRoot(GSocketClient*, GSocketClientEvent event, GSocketConnectable*, GIOStream* connection,
                   gpointer database) {
  if (event == G_SOCKET_CLIENT_TLS_HANDSHAKING && G_IS_TLS_CONNECTION(connection)) {
    g_tls_connection_set_database(G_TLS_CONNECTION(connection), G_TLS_DATABASE(database));
  }
}

// One opening handshake: TCP (and TLS), the upgrade request, the checked answer, then the
// WebSocket over the bounded stream, which first hands out whatever arrived after the answer's
// head. It runs in GIO's callbacks alone, like libsoup's own handshake, and only its outcome
// goes through the scheduler. Each callback holds the handshake, so it lives until GIO called
// back, also after a cancel.
struct Handshake : std::enable_shared_from_this<Handshake> {
  std::string uri;
  WebSocketTarget target;
  std::shared_ptr<TlsTrust> trust;
  std::shared_ptr<GCancellable> cancellable;
  qtk::Completer<std::shared_ptr<QuatrimaWebSocket>> result;
  std::shared_ptr<GSocketClient> client;
  std::shared_ptr<GSocketConnection> connection;
  std::string key;
  std::string request;
  std::string received;
  std::array<char, kHeadReadSize> buffer{};

  using Step = void (*)(Handshake&, GObject*, GAsyncResult*);

  // The callback data of one GIO call: a reference to the handshake and the step that goes on.
  struct Pending {
    std::shared_ptr<Handshake> handshake;
    Step step;
  };
  gpointer next(Step step) { return new Pending{shared_from_this(), step}; }
  static void resume(GObject* source, GAsyncResult* asyncResult, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    pending->step(*pending->handshake, source, asyncResult);
  }

  void fail(const std::string& text) { result.completeError(std::make_exception_ptr(WebSocketOpenError(text))); }
  void fail(GError* error) {
    fail(std::string(error->message));
    g_error_free(error);
  }

  void start() {
    client = qtk::adoptGObject(g_socket_client_new());
    if (target.tls) {
      g_socket_client_set_tls(client.get(), TRUE);
      g_signal_connect(client.get(), "event", G_CALLBACK(trustOnlyRoot), trust->database());
    }
    const std::shared_ptr<GSocketConnectable> address =
        qtk::adoptGObject(g_network_address_new(target.host.c_str(), static_cast<guint16>(target.port)));
    g_socket_client_connect_async(client.get(), address.get(), cancellable.get(), resume, next(&Handshake::connected));
  }

  static void connected(Handshake& self, GObject* source, GAsyncResult* asyncResult) {
    GError* error = nullptr;
    self.connection = qtk::adoptGObject(g_socket_client_connect_finish(G_SOCKET_CLIENT(source), asyncResult, &error));
    if (!self.connection) return self.fail(error);
    // Frames leave as they are sent, as on libsoup's own connections: a small frame held back
    // for the peer's acknowledgement would wait up to 40 ms.
    g_socket_set_option(g_socket_connection_get_socket(self.connection.get()), IPPROTO_TCP, TCP_NODELAY, TRUE,
                        nullptr);
    self.key = newWebSocketKey();
    self.request = upgradeRequest(self.target, self.key);
    g_output_stream_write_all_async(g_io_stream_get_output_stream(self.stream()), self.request.data(),
                                    self.request.size(), G_PRIORITY_DEFAULT, self.cancellable.get(), resume,
                                    self.next(&Handshake::written));
  }

  static void written(Handshake& self, GObject* source, GAsyncResult* asyncResult) {
    GError* error = nullptr;
    if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), asyncResult, nullptr, &error)) {
      return self.fail(error);
    }
    self.readMore();
  }

  void readMore() {
    g_input_stream_read_async(g_io_stream_get_input_stream(stream()), buffer.data(), buffer.size(),
                              G_PRIORITY_DEFAULT, cancellable.get(), resume, next(&Handshake::read));
  }

  static void read(Handshake& self, GObject* source, GAsyncResult* asyncResult) {
    GError* error = nullptr;
    const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(source), asyncResult, &error);
    if (count < 0) return self.fail(error);
    if (count == 0) return self.fail("Sunucu bağlantıyı WebSocket'e geçmeden kapattı.");
    self.received.append(self.buffer.data(), static_cast<std::size_t>(count));
    const std::optional<std::size_t> headEnd = upgradeResponseEnd(self.received);
    if (!headEnd) {
      if (self.received.size() > kMaxUpgradeResponseBytes) return self.fail("Sunucu geçersiz bir WebSocket yanıtı verdi.");
      return self.readMore();
    }
    try {
      checkUpgradeResponse(std::string_view(self.received).substr(0, *headEnd), self.key);
    } catch (const WebSocketOpenError& refused) {
      return self.fail(refused.what());
    }
    self.result.complete(self.webSocket(self.received.substr(*headEnd)));
  }

  std::shared_ptr<QuatrimaWebSocket> webSocket(std::string readAhead) {
    GIOStream* bounded = newMessageBoundedStream(stream(), std::move(readAhead), kMaxIncomingMessageBounded);
    const ParsedUri parsed = parseUri(uri);
    SoupWebsocketConnection* socket =
        soup_websocket_connection_new(bounded, parsed.get(), SOUP_WEBSOCKET_CONNECTION_CLIENT, nullptr, nullptr, nullptr);
    g_object_unref(bounded);
    soup_websocket_connection_set_max_incoming_payload_size(socket, kMaxIncomingMessageBytes);
    auto opened = std::make_shared<QuatrimaWebSocket>(socket);
    g_object_unref(socket);
    return opened;
  }

  GIOStream* stream() const { return G_IO_STREAM(connection.get()); }
};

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
  const std::optional<WebSocketTarget> target = webSocketTarget(uri);
  if (!target) throw WebSocketOpenError("Geçersiz sunucu adresi: " + uri);
  // A plain ws:// address needs no trust: reading the root loads the TLS backend (about 2 MB
  // resident), which the development server's address would otherwise pay at every start.
  std::shared_ptr<TlsTrust> trust;
  if (target->tls) {
    const qtk::Future<std::shared_ptr<TlsTrust>> trusted = securityContext(rootPem);
    trust = co_await trusted;
  }

  auto handshake = std::make_shared<Handshake>();
  handshake->uri = uri;
  handshake->target = *target;
  handshake->trust = trust;
  handshake->cancellable = qtk::adoptGObject(g_cancellable_new());
  auto opening = handshake->result.future();
  handshake->start();
  auto limited = qtk::withTimeout(opening, std::chrono::duration_cast<qtk::Duration>(kWebSocketOpenLimit));
  try {
    co_return co_await limited;
  } catch (const qtk::TimeoutError&) {
    // Ends the half-open connection; the opening still ends, with a cancellation nobody hears.
    g_cancellable_cancel(handshake->cancellable.get());
    throw WebSocketOpenError("Sunucu " + std::to_string(kWebSocketOpenLimit.count()) +
                             " saniye içinde yanıt vermedi.");
  }
}

// ---- The open socket --------------------------------------------------------------------------

QuatrimaWebSocket::QuatrimaWebSocket(SoupWebsocketConnection* connection) : connection_(connection) {
  g_object_ref(connection_);
  g_signal_connect(connection_, "message",
                   G_CALLBACK(+[](SoupWebsocketConnection* socket, gint type, GBytes* bytes, gpointer self) {
                     messageBoundedStreamDelivered(soup_websocket_connection_get_io_stream(socket));
                     // Only text frames carry messages; a binary frame is no JSON object.
                     if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
                     gsize size = 0;
                     const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                     static_cast<QuatrimaWebSocket*>(self)->onText(std::string_view(data, size));
                   }),
                   this);
  g_signal_connect(connection_, "error",
                   G_CALLBACK(+[](SoupWebsocketConnection* socket, GError* error, gpointer self) {
                     // libsoup reports an oversized frame, and the bounded stream a message, with
                     // the close status for it.
                     const bool tooLarge = error != nullptr && error->domain == SOUP_WEBSOCKET_ERROR &&
                                           error->code == SOUP_WEBSOCKET_CLOSE_TOO_BIG;
                     // libsoup then drops the connection without a word; the server is told why
                     // first, while the connection is still open.
                     if (tooLarge && soup_websocket_connection_get_state(socket) == SOUP_WEBSOCKET_STATE_OPEN) {
                       soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_TOO_BIG, nullptr);
                     }
                     static_cast<QuatrimaWebSocket*>(self)->onEvent(
                         {tooLarge ? Event::Kind::messageTooLarge : Event::Kind::error,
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
    case Event::Kind::messageTooLarge:
      if (auto handler = handlers_.onMessageTooLarge) {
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
