#include "toolkit/channel/binary_messenger.h"

#include <exception>
#include <unordered_map>
#include <utility>

#include "toolkit/async/scheduler.h"
#include "toolkit/async/unhandled_error.h"

namespace qtk {

struct MessengerPair::Shared {
  // Handlers by channel, for each end: [0] the app side, [1] the native side.
  std::unordered_map<std::string, BinaryMessageHandler> handlers[2];
};

namespace {

using OnReply = std::function<void(std::vector<uint8_t>)>;

// Runs a user callback; what escapes it goes where loop failures go instead of into the loop.
template <class Fn>
void guarded(Fn&& fn) {
  try {
    fn();
  } catch (...) {
    reportUnhandledError(std::current_exception());
  }
}

// The one reply of one message. Whatever happens to the handler's copies of the reply function,
// the sender hears back exactly once: the first reply, or "not implemented" when the last copy
// is dropped unanswered.
class ReplyOnce {
 public:
  // `pair` is the messenger pair's state: once it is gone, the reply is dropped.
  ReplyOnce(std::weak_ptr<void> pair, OnReply onReply)
      : pair_(std::move(pair)), onReply_(std::move(onReply)) {}
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;
  ~ReplyOnce() { send({}); }

  void send(std::vector<uint8_t> reply) {
    if (sent_) return;
    sent_ = true;
    if (!onReply_) return;  // fire and forget
    Scheduler::current().post(
        [pair = pair_, onReply = std::move(onReply_), bytes = std::move(reply)]() mutable {
          if (pair.expired()) return;
          guarded([&] { onReply(std::move(bytes)); });
        });
  }

 private:
  std::weak_ptr<void> pair_;
  OnReply onReply_;
  bool sent_ = false;
};

}  // namespace

class MessengerPair::End : public BinaryMessenger {
 public:
  End(std::shared_ptr<Shared> shared, int side) : shared_(std::move(shared)), side_(side) {}

  void send(const std::string& channel, std::vector<uint8_t> message, OnReply onReply) override {
    std::weak_ptr<Shared> weak = shared_;
    const int target = 1 - side_;
    Scheduler::current().post([weak, target, channel, bytes = std::move(message),
                               onReply = std::move(onReply)]() mutable {
      std::shared_ptr<Shared> shared = weak.lock();
      if (!shared) return;
      auto once = std::make_shared<ReplyOnce>(weak, std::move(onReply));
      BinaryReply reply = [once](std::vector<uint8_t> answer) { once->send(std::move(answer)); };
      auto& handlers = shared->handlers[target];
      auto found = handlers.find(channel);
      if (found == handlers.end()) return;  // unserved: `once` replies empty bytes as it goes
      // A copy, so the handler may replace or remove itself while it runs.
      BinaryMessageHandler handler = found->second;
      shared.reset();
      once.reset();
      guarded([&] { handler(std::move(bytes), std::move(reply)); });
    });
  }

  void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) override {
    auto& handlers = shared_->handlers[side_];
    if (handler) {
      handlers[channel] = std::move(handler);
    } else {
      handlers.erase(channel);
    }
  }

 private:
  std::shared_ptr<Shared> shared_;
  int side_;
};

MessengerPair::MessengerPair()
    : shared_(std::make_shared<Shared>()),
      app_(std::make_unique<End>(shared_, 0)),
      native_(std::make_unique<End>(shared_, 1)) {}

MessengerPair::~MessengerPair() = default;

BinaryMessenger& MessengerPair::appSide() { return *app_; }
BinaryMessenger& MessengerPair::nativeSide() { return *native_; }

}  // namespace qtk
