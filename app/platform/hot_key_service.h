// System-wide hot keys: a key with modifiers that reaches the app while another program has
// the keyboard. The program serves them over a channel (hot_key_channel.h); tests give their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/async/future.h"

namespace quatrima::platform {

struct HotKey {
  // Names the registration; registering it again replaces the earlier one.
  std::string identifier;
  // The desktop's key name ("F2", "Tab", "Escape", "q").
  std::string key;
  // In the order written, each once: "CTRL", "SHIFT", "ALT", "LOGO".
  std::vector<std::string> modifiers;

  bool operator==(const HotKey&) const = default;
};

class HotKeyService {
 public:
  virtual ~HotKeyService() = default;
  // True once the desktop holds the key; `onKeyDown` then runs on the loop at every press
  // (not at its auto-repeats). False when the desktop refused it or has no hot keys.
  virtual qtk::Future<bool> registerHotKey(const HotKey& hotKey, std::function<void()> onKeyDown) = 0;
  // Lets the key go; failures are ignored.
  virtual qtk::Future<void> unregisterHotKey(const std::string& identifier) = 0;
};

}  // namespace quatrima::platform
