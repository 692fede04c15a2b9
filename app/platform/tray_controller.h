// The app's handle on the tray icon, over the tray plugin's channel "tray_manager" (see
// plugins/tray). A failing call means there is no tray here; the app runs on without one.
// Loop thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/async/future.h"
#include "toolkit/channel/method_channel.h"

namespace quatrima::platform {

struct TrayMenuItem {
  std::string key;    // empty for a separator
  std::string label;
  bool separator = false;
  bool disabled = false;

  bool operator==(const TrayMenuItem&) const = default;
};

class TrayController {
 public:
  explicit TrayController(qtk::BinaryMessenger& messenger);
  // Leaves the handler in place: the messenger may already be gone when the last holder lets
  // go. The owner removes the handler while the messenger lives (an empty handler).
  ~TrayController() = default;
  TrayController(const TrayController&) = delete;
  TrayController& operator=(const TrayController&) = delete;

  // Runs with the item's key when the user picks a menu item. Empty: stop listening.
  void setMenuItemHandler(std::function<void(const std::string& key)> handler);

  qtk::Future<void> setIcon(const std::string& iconPath);
  qtk::Future<void> setContextMenu(const std::vector<TrayMenuItem>& items);
  qtk::Future<void> destroy();

 private:
  qtk::MethodChannel channel_;
};

}  // namespace quatrima::platform
