// The byte-level transport between the app module and native code: named channels, one handler
// per channel on each side, and exactly one reply per message.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qtk {

// Sends the reply to one message. The first call counts, later ones are ignored; dropping every
// copy without calling it replies with empty bytes (not implemented).
using BinaryReply = std::function<void(std::vector<uint8_t> reply)>;
using BinaryMessageHandler = std::function<void(std::vector<uint8_t> message, BinaryReply reply)>;

// One end of the engine's connection. Loop thread only.
class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;

  // Delivers `message` to the other end's handler for `channel` on a later loop turn;
  // `onReply` then runs on a later loop turn with the reply bytes (empty when nobody serves the
  // channel or the handler did not answer). An empty `onReply` means fire and forget.
  virtual void send(const std::string& channel, std::vector<uint8_t> message,
                    std::function<void(std::vector<uint8_t>)> onReply) = 0;
  // Installs the handler for messages arriving on `channel`, replacing any earlier one;
  // an empty handler removes it.
  virtual void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

// The engine's two ends: appSide() for the app module, nativeSide() for the runner and plugins.
// A message sent on one end reaches the other end's handler. Handlers and reply callbacks run on
// the loop, posted through Scheduler::current(); the bytes each side sees are its own.
// An exception escaping a handler or a reply callback goes to the unhandled-error handler.
// Messages and replies still under way when the pair is destroyed are dropped.
class MessengerPair {
 public:
  MessengerPair();
  ~MessengerPair();
  MessengerPair(const MessengerPair&) = delete;
  MessengerPair& operator=(const MessengerPair&) = delete;

  BinaryMessenger& appSide();
  BinaryMessenger& nativeSide();

 private:
  struct Shared;
  class End;

  std::shared_ptr<Shared> shared_;
  std::unique_ptr<End> app_;
  std::unique_ptr<End> native_;
};

}  // namespace qtk
