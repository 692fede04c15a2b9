// Opening the client's WebSocket to the service over libsoup, trusting exactly one root.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "toolkit/async/future.h"

typedef struct _SoupWebsocketConnection SoupWebsocketConnection;
typedef struct _GTlsDatabase GTlsDatabase;

namespace quatrima {

// How long the whole opening handshake (TCP, TLS and the HTTP upgrade) may take.
inline constexpr std::chrono::seconds kWebSocketOpenLimit{15};

// A message larger than this ends the connection, sent in one frame or in many. Far above
// libsoup's 128 KiB default, which a page of chat history easily exceeds.
inline constexpr std::uint64_t kMaxIncomingMessageBytes = 16ull * 1024 * 1024;
// What may arrive between two delivered messages: the largest message, the headers of the
// frames it comes in and the pings between them, and what one read takes in beyond them. Past
// it the connection ends as for one oversized frame, so libsoup never holds more than this of
// a message.
inline constexpr std::uint64_t kMaxIncomingMessageBounded = kMaxIncomingMessageBytes + 64 * 1024;

// A failed open; what() is the text shown after "Bağlantı kurulamadı: ".
class WebSocketOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The TLS trust store: one root certificate read from a PEM file.
class TlsTrust {
 public:
  explicit TlsTrust(GTlsDatabase* database) : database_(database) {}
  ~TlsTrust();
  TlsTrust(const TlsTrust&) = delete;
  TlsTrust& operator=(const TlsTrust&) = delete;

  GTlsDatabase* database() const { return database_; }

 private:
  GTlsDatabase* database_;
};

// The trust store for `rootPem`, built once per file and shared by every later caller; a build
// that failed stays failed (every attempt then fails the same way). This is `_securityContext`.
qtk::Future<std::shared_ptr<TlsTrust>> securityContext(const std::filesystem::path& rootPem);

// An open WebSocket: text frames in and out. Frames that arrive before anyone listens are kept
// and delivered, in order, once a listener is attached.
class QuatrimaWebSocket : public std::enable_shared_from_this<QuatrimaWebSocket> {
 public:
  struct Handlers {
    // The text is only valid during the call.
    std::function<void(std::string_view text)> onText;
    std::function<void(const std::string& error)> onError;
    std::function<void()> onDone;
    // The peer sent a message over kMaxIncomingMessageBytes; the socket closes after it, with
    // the close status for a message too big (1009). Without this handler the case goes to
    // onError.
    std::function<void(const std::string& error)> onMessageTooLarge;
  };

  // Stops delivery to one listener. Move-only; destruction cancels.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }
    void cancel();

   private:
    friend class QuatrimaWebSocket;
    Subscription(std::weak_ptr<QuatrimaWebSocket> socket, std::uint64_t listener)
        : socket_(std::move(socket)), listener_(listener) {}
    std::weak_ptr<QuatrimaWebSocket> socket_;
    std::uint64_t listener_ = 0;
  };

  // Takes a reference on `connection`.
  explicit QuatrimaWebSocket(SoupWebsocketConnection* connection);
  ~QuatrimaWebSocket();
  QuatrimaWebSocket(const QuatrimaWebSocket&) = delete;
  QuatrimaWebSocket& operator=(const QuatrimaWebSocket&) = delete;

  // One listener at a time, like a single-subscription stream; a new one replaces the old.
  Subscription listen(Handlers handlers);

  // Hands one text frame to the socket; false when the sending side is closed.
  bool sendText(const std::string& text);

  // Closes the sending side with a normal close frame; completes when the socket is closed.
  qtk::Future<void> closeSink();

  bool isOpen() const;

 private:
  struct Event {
    enum class Kind { text, error, messageTooLarge, done } kind;
    std::string text;
  };

  void onText(std::string_view text);
  void onEvent(Event event);
  void deliver(const Event& event);
  void drainBuffered();
  void stopListening(std::uint64_t listener);

  SoupWebsocketConnection* connection_;
  Handlers handlers_;
  bool listening_ = false;
  std::uint64_t listener_ = 0;
  bool draining_ = false;
  bool closed_ = false;
  std::deque<Event> buffered_;
  std::vector<qtk::Completer<void>> closeWaiters_;
};

// `connectQuatrimaWebSocket`: opens `uri` ("ws" or "wss") trusting only the root in `rootPem`,
// with host-name verification, within kWebSocketOpenLimit, without extensions
// (websocket_handshake.h says why). Fails with WebSocketOpenError.
qtk::Future<std::shared_ptr<QuatrimaWebSocket>> connectQuatrimaWebSocket(std::string uri,
                                                                         std::filesystem::path rootPem);

}  // namespace quatrima
