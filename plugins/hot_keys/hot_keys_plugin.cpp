#include "plugins/hot_keys/hot_keys_plugin.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <X11/XKBlib.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "toolkit/channel/method_channel.h"

namespace {

struct Binding {
  std::string identifier;
  std::string accelerator;
};

struct HotKeys {
  qtk::BinaryMessenger* messenger = nullptr;
  // Owned by keybinder's registrations: each lives until its key is unbound.
  std::map<std::string, Binding*> bindings;
  // Key codes pressed on a grabbed key and not yet released.
  std::set<unsigned> held;
  bool ready = false;
};

HotKeys& hotKeys() {
  static HotKeys instance;
  return instance;
}

// Holding a key repeats its press; only the first press of a key counts. With detectable
// auto-repeat the repeats come without releases between them, so a press of a key still held is
// a repeat, dropped here before keybinder's own filter (added after this one) sees it.
GdkFilterReturn dropRepeats(GdkXEvent* native, GdkEvent*, gpointer) {
  auto* event = static_cast<XEvent*>(native);
  HotKeys& keys = hotKeys();
  if (event->type == KeyPress) {
    if (!keys.held.insert(event->xkey.keycode).second) return GDK_FILTER_REMOVE;
  } else if (event->type == KeyRelease) {
    keys.held.erase(event->xkey.keycode);
  }
  return GDK_FILTER_CONTINUE;
}

// Sets keybinder up once, on an X11 display only.
bool ensureReady() {
  HotKeys& keys = hotKeys();
  if (keys.ready) return true;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Bool supported = False;
  XkbSetDetectableAutoRepeat(GDK_DISPLAY_XDISPLAY(display), True, &supported);
  gdk_window_add_filter(gdk_get_default_root_window(), dropRepeats, nullptr);
  keybinder_init();
  keys.ready = keybinder_supported() != FALSE;
  return keys.ready;
}

void onKeyDown(const char*, void* data) {
  auto* binding = static_cast<Binding*>(data);
  if (hotKeys().messenger == nullptr) return;
  qtk::MethodChannel(*hotKeys().messenger, kHotKeysChannelName)
      .invokeMethod("onKeyDown", qtk::EncodableMap{{"identifier", binding->identifier}});
}

void freeBinding(void* data) { delete static_cast<Binding*>(data); }

void unbind(const std::string& identifier) {
  HotKeys& keys = hotKeys();
  const auto found = keys.bindings.find(identifier);
  if (found == keys.bindings.end()) return;
  const std::string accelerator = found->second->accelerator;
  keys.bindings.erase(found);
  // Frees the binding through its destroy notify.
  keybinder_unbind(accelerator.c_str(), onKeyDown);
}

// "<Ctrl><Shift>Tab" from the key and its modifiers; empty for an unknown modifier.
std::string acceleratorOf(const std::string& key, const qtk::EncodableList& modifiers) {
  static const std::map<std::string, std::string> kModifiers{
      {"CTRL", "<Ctrl>"}, {"SHIFT", "<Shift>"}, {"ALT", "<Alt>"}, {"LOGO", "<Super>"}};
  std::string accelerator;
  for (const qtk::EncodableValue& modifier : modifiers) {
    const auto* word = std::get_if<std::string>(&modifier);
    const auto found = word != nullptr ? kModifiers.find(*word) : kModifiers.end();
    if (found == kModifiers.end()) return {};
    accelerator += found->second;
  }
  return accelerator + key;
}

void handle(const qtk::MethodCall& call, std::unique_ptr<qtk::MethodResult> result) {
  const auto* identifier = call.argumentAs<std::string>("identifier");
  if (identifier == nullptr) return result->error("bad_args", "identifier missing");
  if (call.method == "unregister") {
    unbind(*identifier);
    return result->success();
  }
  if (call.method != "register") return result->notImplemented();
  const auto* key = call.argumentAs<std::string>("key");
  const auto* modifiers = call.argumentAs<qtk::EncodableList>("modifiers");
  if (key == nullptr || key->empty()) return result->error("bad_args", "key missing");
  const std::string accelerator = acceleratorOf(*key, modifiers != nullptr ? *modifiers : qtk::EncodableList{});
  if (accelerator.empty()) return result->error("bad_args", "unknown modifier");
  if (!ensureReady()) return result->error("unavailable", "no X11 display");
  unbind(*identifier);
  // Two identifiers never share one grab: keybinder would call both for one press.
  for (const auto& [other, binding] : hotKeys().bindings) {
    if (binding->accelerator == accelerator) return result->error("refused", "already bound as " + other);
  }
  auto* binding = new Binding{*identifier, accelerator};
  if (keybinder_bind_full(accelerator.c_str(), onKeyDown, binding, freeBinding) == FALSE) {
    delete binding;
    return result->error("refused", "the desktop refused " + accelerator);
  }
  hotKeys().bindings[*identifier] = binding;
  result->success();
}

}  // namespace

void HotKeysPluginRegisterWithRegistrar(qtk::PluginRegistrar& registrar) {
  hotKeys().messenger = &registrar.messenger();
  qtk::MethodChannel(registrar.messenger(), kHotKeysChannelName).setMethodCallHandler(handle);
}
