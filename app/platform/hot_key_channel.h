// System-wide hot keys over the hot-key plugin's channel "hot_keys" (see plugins/hot_keys).
// A failing call (no plugin, no X display, a key another program holds) reads as refused.
// Loop thread only.
#pragma once

#include <map>
#include <memory>

#include "app/platform/hot_key_service.h"
#include "toolkit/channel/method_channel.h"

namespace quatrima::platform {

class HotKeyChannel final : public HotKeyService {
 public:
  explicit HotKeyChannel(qtk::BinaryMessenger& messenger);
  // Leaves the handler in place (the messenger may be gone by then); a press arriving later
  // finds no callback.
  ~HotKeyChannel() override;
  HotKeyChannel(const HotKeyChannel&) = delete;
  HotKeyChannel& operator=(const HotKeyChannel&) = delete;

  qtk::Future<bool> registerHotKey(const HotKey& hotKey, std::function<void()> onKeyDown) override;
  qtk::Future<void> unregisterHotKey(const std::string& identifier) override;

 private:
  using Callbacks = std::map<std::string, std::function<void()>>;
  qtk::MethodChannel channel_;
  // Shared with the channel's handler, which may outlive this object.
  std::shared_ptr<Callbacks> callbacks_ = std::make_shared<Callbacks>();
};

}  // namespace quatrima::platform
