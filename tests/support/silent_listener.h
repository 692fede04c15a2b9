// A TCP port on loopback that takes connections and never says a word: a client's TCP connect
// succeeds and its WebSocket handshake then waits forever (or until its own time limit).
#pragma once

#include <cstdint>
#include <string>

typedef struct _GSocket GSocket;

namespace quatrima::test {

class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/ws"; }

 private:
  GSocket* socket_ = nullptr;
  std::uint16_t port_ = 0;
};

}  // namespace quatrima::test
