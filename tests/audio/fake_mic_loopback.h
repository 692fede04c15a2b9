// A loopback that opens no device: a test decides whether each start works and which level the
// meter reads next.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/services/audio/mic_loopback.h"

namespace quatrima::test {

// The factory and each loopback point back to this object, so it must outlive them and must not be
// moved while they are in use.
class FakeMicLoopbacks {
 public:
  struct Loopback : MicLoopback {
    explicit Loopback(FakeMicLoopbacks& owner) : owner(owner) {}
    qtk::Future<void> start(MicLoopbackRequest given) override {
      request = given;
      // Decided by the requested id, so "" makes the default input fail. This check comes before
      // `holdStarts`, so a failing input is never held open.
      if (owner.failingInputs.count(given.inputDeviceId) != 0) {
        return qtk::Future<void>::failed(std::make_exception_ptr(std::runtime_error("aygıt yok")));
      }
      return owner.holdStarts ? pending.future() : qtk::Future<void>::ready();
    }
    void stop() override {
      stopped = true;
      // Ends a start that is still held open with an error, so that whoever waits for it can
      // finish.
      pending.completeError(std::make_exception_ptr(std::runtime_error("durduruldu")));
    }
    double takeAudioLevel() override { return owner.audioLevel; }

    FakeMicLoopbacks& owner;
    MicLoopbackRequest request;
    bool stopped = false;
    qtk::Completer<void> pending;
  };

  MicLoopbackFactory factory() {
    return [this] {
      auto loopback = std::make_shared<Loopback>(*this);
      // Keeps a share of each loopback, so a test can inspect it after its user has let go.
      made.push_back(loopback);
      return loopback;
    };
  }
  // Also true when none was made.
  bool allStopped() const {
    for (const auto& loopback : made) {
      if (!loopback->stopped) return false;
    }
    return true;
  }
  std::size_t running() const {
    std::size_t count = 0;
    for (const auto& loopback : made) count += loopback->stopped ? 0 : 1;
    return count;
  }

  std::vector<std::shared_ptr<Loopback>> made;
  std::set<std::string> failingInputs;
  bool holdStarts = false;
  double audioLevel = 0;
};

}  // namespace quatrima::test
