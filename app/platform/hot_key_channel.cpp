/*
 * Offers system-wide hot keys by calling the plugin over a method channel and keeping one callback
 * per identifier. Registering stores the callback and then asks the plugin; a later "onKeyDown"
 * call from the plugin looks it up by identifier and runs it. The handler holds the map weakly
 * while a running coroutine holds it strongly, so neither needs this object to stay alive.
 */
#include "app/platform/hot_key_channel.h"

#include <exception>

namespace quatrima::platform {
namespace {

constexpr const char* kHotKeyChannel = "hot_keys";

}  // namespace

HotKeyChannel::HotKeyChannel(qtk::BinaryMessenger& messenger) : channel_(messenger, kHotKeyChannel) {
  channel_.setMethodCallHandler([weak = std::weak_ptr<Callbacks>(callbacks_)](
                                    const qtk::MethodCall& call, std::unique_ptr<qtk::MethodResult> result) {
    if (call.method != "onKeyDown") return result->notImplemented();
    // Answered before the lookup, so a press without an identifier or with an unknown one still
    // counts as handled.
    result->success();
    const auto* identifier = call.argumentAs<std::string>("identifier");
    const std::shared_ptr<Callbacks> callbacks = weak.lock();
    if (identifier == nullptr || !callbacks) return;
    const auto found = callbacks->find(*identifier);
    // A copy: the callback may unregister its own key.
    if (found != callbacks->end()) std::function<void()>(found->second)();
  });
}

HotKeyChannel::~HotKeyChannel() { callbacks_->clear(); }

qtk::Future<bool> HotKeyChannel::registerHotKey(const HotKey& hotKey, std::function<void()> onKeyDown) {
  qtk::EncodableList modifiers(hotKey.modifiers.begin(), hotKey.modifiers.end());
  const std::shared_ptr<Callbacks> callbacks = callbacks_;
  // Copied because `hotKey` is a reference that may be dead when the coroutine resumes after the
  // await.
  const std::string identifier = hotKey.identifier;
  // Set first: a press right after the desktop took the key already finds it.
  (*callbacks)[hotKey.identifier] = std::move(onKeyDown);
  bool registered = false;
  try {
    auto registering = channel_.invoke(
        "register", qtk::EncodableMap{{"identifier", hotKey.identifier}, {"key", hotKey.key}, {"modifiers", std::move(modifiers)}});
    co_await registering;
    registered = true;
  } catch (const std::exception&) {
    registered = false;
  }
  if (!registered) callbacks->erase(identifier);
  co_return registered;
}

qtk::Future<void> HotKeyChannel::unregisterHotKey(const std::string& identifier) {
  const std::shared_ptr<Callbacks> callbacks = callbacks_;
  // Erased before the call, so a press arriving while the plugin still answers runs nothing.
  callbacks->erase(identifier);
  try {
    auto unregistering = channel_.invoke("unregister", qtk::EncodableMap{{"identifier", identifier}});
    co_await unregistering;
  } catch (const std::exception&) {
    // The key is gone from the app either way.
  }
}

}  // namespace quatrima::platform
