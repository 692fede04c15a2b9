// The app's handle on the runner's window, over the window controller plugin's channel
// "window_manager" (see plugins/window_manager). Every operation completes when the runner has
// applied it; a failure means the controller is missing and the caller treats the window as
// unchanged. Window events (close while prevent-close is on, minimise, maximise, full screen)
// arrive through the event handler. Loop thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "toolkit/async/future.h"
#include "toolkit/channel/method_channel.h"

namespace quatrima::platform {

// What the window looks like before its first frame.
struct WindowOptions {
  int width = 0;
  int height = 0;
  int minimumWidth = 0;
  int minimumHeight = 0;
  bool center = false;
  std::uint32_t backgroundColor = 0xFF070913;  // 0xAARRGGBB
  std::string title;
  std::string titleBarStyle = "normal";
};

class WindowController {
 public:
  explicit WindowController(qtk::BinaryMessenger& messenger);
  // Leaves the handler in place: the messenger may already be gone when the last holder lets
  // go. The owner removes the handler while the messenger lives (an empty handler).
  ~WindowController() = default;
  WindowController(const WindowController&) = delete;
  WindowController& operator=(const WindowController&) = delete;

  // "close", "minimize", "restore", "maximize", "unmaximize", "enter-full-screen",
  // "leave-full-screen". An empty handler stops listening.
  void setEventHandler(std::function<void(const std::string& eventName)> handler);

  qtk::Future<void> ensureInitialized();
  qtk::Future<void> setPreventClose(bool preventClose);
  qtk::Future<void> waitUntilReadyToShow(const WindowOptions& options);
  qtk::Future<void> setResizable(bool resizable);
  qtk::Future<void> center();
  qtk::Future<void> show();
  qtk::Future<void> hide();
  qtk::Future<void> focus();
  qtk::Future<bool> isVisible();
  qtk::Future<bool> isMinimized();
  qtk::Future<void> restore();
  qtk::Future<void> setAlwaysOnTop(bool alwaysOnTop);
  qtk::Future<void> setHasShadow(bool hasShadow);
  qtk::Future<void> setBackgroundColor(std::uint32_t argb);
  qtk::Future<void> setTitleBarStyle(const std::string& style);
  qtk::Future<void> setSkipTaskbar(bool skip);
  qtk::Future<void> setMinimumSize(int width, int height);
  qtk::Future<void> setSize(int width, int height);
  qtk::Future<void> close();

 private:
  qtk::Future<void> call(std::string method, qtk::EncodableValue arguments = {});

  qtk::MethodChannel channel_;
};

}  // namespace quatrima::platform
