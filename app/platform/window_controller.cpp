/*
 * Turns window operations into named calls on one method channel, with the arguments packed into a
 * map under fixed keys. Operations without a result go through call, which drops the reply's
 * value, while the two queries go through boolValue, which reduces the reply to a bool. Events
 * come in over the same channel and are passed to the installed handler by name.
 */
#include "app/platform/window_controller.h"

#include "app/platform/channel_results.h"

namespace quatrima::platform {
namespace {

constexpr const char* kWindowChannel = "window_manager";

// A reply that is not a boolean, such as null, reads as false. The future is taken by value so
// that it lives in the coroutine's frame while the wait is suspended.
qtk::Future<bool> boolValue(qtk::Future<qtk::EncodableValue> pending) {
  const qtk::EncodableValue value = co_await pending;
  co_return value.isBool() && value.asBool();
}

}  // namespace

WindowController::WindowController(qtk::BinaryMessenger& messenger) : channel_(messenger, kWindowChannel) {}

void WindowController::setEventHandler(std::function<void(const std::string& eventName)> handler) {
  if (!handler) {
    channel_.setMethodCallHandler(nullptr);
    return;
  }
  channel_.setMethodCallHandler(
      [handler = std::move(handler)](const qtk::MethodCall& call, std::unique_ptr<qtk::MethodResult> result) {
        if (call.method != "onEvent") return result->notImplemented();
        // The reply goes out before the handler runs, so the sender is not kept waiting by the
        // handler's work, and an event without a string name is still answered.
        result->success();
        if (const auto* name = call.argumentAs<std::string>("eventName")) handler(*name);
      });
}

qtk::Future<void> WindowController::call(std::string method, qtk::EncodableValue arguments) {
  return discardValue(channel_.invoke(std::move(method), std::move(arguments)));
}

qtk::Future<void> WindowController::ensureInitialized() { return call("ensureInitialized"); }

qtk::Future<void> WindowController::setPreventClose(bool preventClose) {
  return call("setPreventClose", qtk::EncodableMap{{"isPreventClose", preventClose}});
}

qtk::Future<void> WindowController::waitUntilReadyToShow(const WindowOptions& options) {
  // The colour is widened to 64 bits because an opaque ARGB value does not fit a signed 32-bit
  // integer: the default 0xFF070913 is 4278651155, above the limit of 2147483647.
  qtk::EncodableMap arguments{{"center", options.center},
                              {"backgroundColor", static_cast<int64_t>(options.backgroundColor)},
                              {"titleBarStyle", options.titleBarStyle}};
  if (!options.title.empty()) arguments["title"] = options.title;
  // Sizes travel in pairs: a width of 800 with a height of 0 sends neither key. The minimum size
  // below follows the same rule on its own, so one pair can be sent without the other.
  if (options.width > 0 && options.height > 0) {
    arguments["width"] = options.width;
    arguments["height"] = options.height;
  }
  if (options.minimumWidth > 0 && options.minimumHeight > 0) {
    arguments["minimumWidth"] = options.minimumWidth;
    arguments["minimumHeight"] = options.minimumHeight;
  }
  return call("waitUntilReadyToShow", std::move(arguments));
}

qtk::Future<void> WindowController::setResizable(bool resizable) {
  return call("setResizable", qtk::EncodableMap{{"isResizable", resizable}});
}
qtk::Future<void> WindowController::center() { return call("center"); }
qtk::Future<void> WindowController::show() { return call("show"); }
qtk::Future<void> WindowController::hide() { return call("hide"); }
qtk::Future<void> WindowController::focus() { return call("focus"); }
qtk::Future<bool> WindowController::isVisible() { return boolValue(channel_.invoke("isVisible")); }
qtk::Future<bool> WindowController::isMinimized() { return boolValue(channel_.invoke("isMinimized")); }
qtk::Future<void> WindowController::restore() { return call("restore"); }
qtk::Future<void> WindowController::setAlwaysOnTop(bool alwaysOnTop) {
  return call("setAlwaysOnTop", qtk::EncodableMap{{"isAlwaysOnTop", alwaysOnTop}});
}
qtk::Future<void> WindowController::setHasShadow(bool hasShadow) {
  return call("setHasShadow", qtk::EncodableMap{{"hasShadow", hasShadow}});
}
qtk::Future<void> WindowController::setBackgroundColor(std::uint32_t argb) {
  return call("setBackgroundColor", qtk::EncodableMap{{"color", static_cast<int64_t>(argb)}});
}
qtk::Future<void> WindowController::setTitleBarStyle(const std::string& style) {
  return call("setTitleBarStyle", qtk::EncodableMap{{"style", style}});
}
qtk::Future<void> WindowController::setSkipTaskbar(bool skip) {
  return call("setSkipTaskbar", qtk::EncodableMap{{"isSkipTaskbar", skip}});
}
// Unlike waitUntilReadyToShow, this sends both numbers as given, zero included; setSize does the
// same.
qtk::Future<void> WindowController::setMinimumSize(int width, int height) {
  return call("setMinimumSize", qtk::EncodableMap{{"width", width}, {"height", height}});
}
qtk::Future<void> WindowController::setSize(int width, int height) {
  return call("setSize", qtk::EncodableMap{{"width", width}, {"height", height}});
}
qtk::Future<void> WindowController::close() { return call("close"); }

}  // namespace quatrima::platform
