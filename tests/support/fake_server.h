// A scriptable WebSocket server for client tests, in the test process, on loopback.
//
// It speaks plain ws:// or, given a certificate, wss:// (see test_certificates.h). It records
// every text frame every client sent, runs scripted answers per message type, and can drop
// connections, go silent (keep recording, stop answering) or refuse new connections at the TCP
// level while keeping its port, so a client configured with url() can come back later.
//
// Everything runs on the GLib default main context of the test thread: nothing happens unless
// the test pumps it (see loop_pump.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

typedef struct _SoupServer SoupServer;
typedef struct _SoupWebsocketConnection SoupWebsocketConnection;

namespace quatrima::test {

// One frame a client sent. `json` is null when the text is not JSON.
struct ReceivedFrame {
  std::size_t connection = 0;
  std::string text;
  nlohmann::json json;

  std::string type() const;
};

// One client connection as the server sees it. Owned by the server; references stay valid for
// the server's lifetime.
class FakeConnection {
 public:
  ~FakeConnection();
  FakeConnection(const FakeConnection&) = delete;
  FakeConnection& operator=(const FakeConnection&) = delete;

  std::size_t index() const { return index_; }
  bool isOpen() const;

  // Sends one text frame; false when the connection is not open.
  bool send(const nlohmann::json& frame);
  bool sendText(std::string_view text);
  bool sendBinary(std::string_view bytes);

  // One text message of `fragments` frames of `fragmentBytes` each, written straight onto the
  // connection (libsoup sends no fragments): the first frame, then continuation frames, the
  // last with FIN only when `finish`. Written as fast as the client reads, until done or the
  // connection closes; fragmentedBytesSent() tells how far it got.
  void sendFragments(std::size_t fragmentBytes, std::size_t fragments, bool finish);
  std::uint64_t fragmentedBytesSent() const;
  // The status of the close frame the client sent; 0 before one arrived.
  int peerCloseCode() const;

  // Orderly close with a close frame.
  void close();
  // Abrupt end: the TCP stream is closed without a close frame.
  void drop();

 private:
  friend class FakeServer;
  FakeConnection(class FakeServer& server, std::size_t index, SoupWebsocketConnection* socket);
  void detach();

  FakeServer& server_;
  std::size_t index_;
  SoupWebsocketConnection* socket_;
  bool closed_ = false;
  std::shared_ptr<struct FragmentWriter> fragments_;
};

struct FakeServerOptions {
  // Given both, the server speaks TLS (wss://localhost:PORT/ws).
  std::filesystem::path certificateChainPem;
  std::filesystem::path privateKeyPem;
  std::string path = "/ws";
};

class FakeServer {
 public:
  using Answer = std::function<void(FakeConnection&, const nlohmann::json& frame)>;
  using OpenHandler = std::function<void(FakeConnection&)>;

  explicit FakeServer(FakeServerOptions options = {});
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // ws://127.0.0.1:PORT/ws, or wss://localhost:PORT/ws with TLS.
  std::string url() const;
  std::uint16_t port() const { return port_; }

  // Scripting. The open handler runs for each new connection (typically: send "welcome");
  // an answer runs for each frame of its type, unless the server is silent.
  void onOpen(OpenHandler handler) { onOpen_ = std::move(handler); }
  void answer(const std::string& type, Answer answer) { answers_[type] = std::move(answer); }
  void removeAnswer(const std::string& type) { answers_.erase(type); }
  void setSilent(bool silent) { silent_ = silent; }

  // Stops listening: new connection attempts are refused. Open connections stay.
  void refuseConnections();
  // Listens again on the same port.
  void acceptConnections();

  // Observation.
  const std::vector<ReceivedFrame>& frames() const { return frames_; }
  std::vector<nlohmann::json> framesOfType(std::string_view type) const;
  std::size_t countOfType(std::string_view type) const;
  void clearFrames() { frames_.clear(); }
  std::size_t connectionCount() const { return connections_.size(); }
  std::size_t openConnectionCount() const;
  FakeConnection& connection(std::size_t index) { return *connections_.at(index); }
  FakeConnection& latest() { return *connections_.back(); }

  // Plain HTTP(S) on the same origin, for the documents the client fetches from it: GET `path`
  // answers `status` with `body` as JSON; other paths answer 404. Serving a path again replaces
  // its answer.
  void serveHttp(const std::string& path, int status, std::string body);
  // "http://127.0.0.1:PORT" or, with TLS, "https://localhost:PORT".
  std::string httpOrigin() const;
  struct HttpRequest {
    std::string path;
    // Whether it carried the account's session header.
    bool sessionHeader = false;
  };
  const std::vector<HttpRequest>& httpRequests() const { return httpRequests_; }

  void sendToAll(const nlohmann::json& frame);
  void dropAll();

  // Ready-made frames for the usual scripts.
  static nlohmann::json welcomeFrame(nlohmann::json capabilities = nlohmann::json::object(),
                                     std::string clientId = "client-1");
  static nlohmann::json authSuccessFrame(std::string token, nlohmann::json user);
  static nlohmann::json userJson(std::string id, std::string username);

 private:
  friend class FakeConnection;
  void listen(std::uint16_t port);
  void accepted(SoupWebsocketConnection* socket);
  void received(std::size_t index, std::string text);

  FakeServerOptions options_;
  SoupServer* server_ = nullptr;
  std::uint16_t port_ = 0;
  bool tls_ = false;
  bool silent_ = false;
  OpenHandler onOpen_;
  std::map<std::string, Answer> answers_;
  std::vector<std::unique_ptr<FakeConnection>> connections_;
  std::vector<ReceivedFrame> frames_;
  struct HttpAnswer {
    int status = 200;
    std::string body;
  };
  std::map<std::string, HttpAnswer> httpAnswers_;
  std::vector<HttpRequest> httpRequests_;
};

}  // namespace quatrima::test
