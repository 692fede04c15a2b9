// The global shortcuts: registering the configured keys with the desktop and the one dispatch
// every key event goes through (hot keys, and the app window's keys while capture is on).
#include <cctype>
#include <cstdlib>
#include <utility>

#include "app/services/client/desktop_tools/desktop_tools_module.h"
#include "app/services/client/desktop_tools/global_shortcuts.h"

namespace quatrima {
namespace {

// A Wayland session has no system-wide hot keys; its shortcuts are the desktop portal's.
bool waylandSession() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  if (type != nullptr) {
    std::string lowered(type);
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered == "wayland") return true;
  }
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return display != nullptr && *display != '\0';
}

// The event of a hot key: its key is the text's last component.
GlobalInputEvent hotKeyEvent(const std::string& text) {
  const std::size_t plus = text.rfind('+');
  return GlobalInputEvent{plus == std::string::npos ? text : text.substr(plus + 1), text, true, false, "keyboard"};
}

}  // namespace

void DesktopToolsModule::setGlobalInputCapture(bool on) {
  if (context_.disposed()) return;
  globalInputCapture_ = on;
  // Recording a key must not leave the microphone open behind the user's back.
  if (on && shortcutVoice_.pushToTalkPressed && shortcutVoice_.pushToTalkPressed()) shortcutVoice_.releasePushToTalk();
  auto configuring = configureNativeGlobalInput();
  (void)configuring;
}

void DesktopToolsModule::windowKeyPressed(const GlobalInputEvent& event) {
  // Outside capture the hot keys serve the keys, so the window's own would act twice.
  if (!globalInputCapture_) return;
  dispatchGlobalInputEvent(event);
}

qtk::Future<void> DesktopToolsModule::configureNativeGlobalInput() {
  if (context_.disposed()) co_return;
  ++configureRequests_;
  // One pass at a time: a request during a pass makes it start over once done, so two passes
  // never register and unregister the same keys in between each other.
  if (configuring_) co_return;
  configuring_ = true;
  const ClientLifeToken life = context_.life();
  std::uint64_t served = 0;
  while (served != configureRequests_) {
    served = configureRequests_;
    auto unregistering = unregisterHotKeys();
    co_await unregistering;
    if (life->destroyed) co_return;
    if (life->disposed || !hotKeys_ || waylandSession()) continue;
    const std::shared_ptr<platform::HotKeyService> hotKeys = hotKeys_;
    for (const std::string& text : boundShortcutTexts(context_.state())) {
      const std::optional<platform::HotKey> hotKey = hotKeyOf(text);
      if (!hotKey) continue;
      auto registering = hotKeys->registerHotKey(*hotKey, [this, life, text] {
        if (!life->destroyed) dispatchGlobalInputEvent(hotKeyEvent(text));
      });
      const bool registered = co_await registering;
      if (life->destroyed) co_return;
      if (registered) registeredHotKeys_.push_back(hotKey->identifier);
    }
    // Disposed while registering: the keys taken since the dispose let go go as well.
    if (life->disposed) {
      auto dropping = unregisterHotKeys();
      (void)dropping;
    }
    globalInputAvailable_ = !registeredHotKeys_.empty();
  }
  configuring_ = false;
}

qtk::Future<void> DesktopToolsModule::unregisterHotKeys() {
  globalInputAvailable_ = false;
  const std::vector<std::string> registered = std::exchange(registeredHotKeys_, {});
  const std::shared_ptr<platform::HotKeyService> hotKeys = hotKeys_;
  if (!hotKeys) co_return;
  for (const std::string& identifier : registered) {
    auto unregistering = hotKeys->unregisterHotKey(identifier);
    co_await unregistering;
  }
}

void DesktopToolsModule::dispatchGlobalInputEvent(const GlobalInputEvent& event) {
  if (context_.disposed() || event.key.empty() || event.signature.empty()) return;
  globalInputEvents_.add(event);
  if (event.pressed && !event.repeat) {
    context_.record("global-input", "Global giriş olayı alındı.", "info",
                    {{"signature", event.signature}, {"device", event.device}});
  }
  // A listener may have disposed the client.
  if (context_.disposed()) return;
  const QuatrimaState& state = context_.state();
  const ShortcutContext facts{
      .capture = globalInputCapture_,
      // Remote control runs in no session here yet, so this desktop is never the controlled one.
      .remotelyControlled = false,
      .inVoiceChannel = state.voiceChannelId().has_value(),
      .voiceMode = state.voiceMode(),
      .pttKey = state.pttKey(),
      .muteKey = state.muteKey(),
      .deafenKey = state.deafenKey(),
      .windowToggleKey = state.windowToggleKey(),
  };
  switch (shortcutActionFor(event, facts)) {
    case ShortcutAction::none:
      return;
    case ShortcutAction::endRemoteControl: {
      auto closing = closeRemoteControlSession(true);
      (void)closing;
      return;
    }
    case ShortcutAction::toggleWindow:
      windowToggleRequests_.add({});
      return;
    case ShortcutAction::pushToTalk:
      if (shortcutVoice_.pushToTalkKeyPressed) shortcutVoice_.pushToTalkKeyPressed();
      return;
    case ShortcutAction::toggleMute:
      if (shortcutVoice_.toggleMute) shortcutVoice_.toggleMute();
      return;
    case ShortcutAction::toggleDeafen:
      if (shortcutVoice_.toggleDeafen) shortcutVoice_.toggleDeafen();
      return;
  }
}

}  // namespace quatrima
