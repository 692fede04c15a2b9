// A loopback TCP relay in front of a server that a test can cut: while cut it drops every
// connection it carries and refuses new ones (a client sees the server as unreachable); once
// restored it relays again to the same server, which kept its state and sessions. Runs on the
// GLib default main context of the test thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace quatrima::test {

class CuttableRelay {
 public:
  explicit CuttableRelay(std::uint16_t targetPort);
  ~CuttableRelay();
  CuttableRelay(const CuttableRelay&) = delete;
  CuttableRelay& operator=(const CuttableRelay&) = delete;

  std::uint16_t port() const;
  // The server's WebSocket through the relay.
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port()) + "/ws"; }

  void cut();
  void restore();
  bool isCut() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quatrima::test
