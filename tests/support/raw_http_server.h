// A loopback HTTP(S) server whose answers the test writes byte by byte: a head sent as soon as a
// request has arrived, then body bytes whenever the test drips them, over connections it holds
// open. For bodies that trickle in (time limits) and for seeing when a client gives up a
// transfer (its connection closes).
//
// Runs on the GLib default main context of the test thread, like the fake server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;

namespace quatrima::test {

class RawHttpServer {
 public:
  // Given both files, it speaks TLS (https://localhost:PORT).
  explicit RawHttpServer(std::filesystem::path certificateChainPem = {}, std::filesystem::path privateKeyPem = {});
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT", or "https://localhost:PORT" with TLS.
  std::string origin() const;

  // What every request gets at once (status line, headers, blank line, perhaps some body).
  void answerWith(std::string head) { head_ = std::move(head); }
  // Writes `bytes` on every connection still open.
  void drip(std::string_view bytes);
  // Ends every connection from this side.
  void closeAll();

  std::size_t requestCount() const { return connections_.size(); }
  // Connections the client has not closed yet.
  std::size_t openConnectionCount() const;

 private:
  struct Connection;
  void accept(SoupServerMessage* message);

  SoupServer* server_ = nullptr;
  std::uint16_t port_ = 0;
  bool tls_ = false;
  std::string head_;
  std::vector<std::shared_ptr<Connection>> connections_;
};

}  // namespace quatrima::test
