// The rules of the global shortcuts, without the desktop: which texts are bound, the hot key
// a stored text asks the desktop for, and what a key event does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/platform/hot_key_service.h"
#include "app/services/client/core/client_events.h"

namespace quatrima {

class QuatrimaState;

// Ends a remote-control session on a controlled desktop; it is always bound.
inline constexpr const char* kRemoteControlEscapeShortcut = "CTRL+ALT+ESC";

// A stored shortcut text made comparable: white space removed, upper-cased.
std::string normalizeShortcut(const std::string& text);

// The shortcut texts bound to the desktop, in their order (push-to-talk, mute, deafen, the
// window key, the remote-control escape), normalised, each kept once at its first place.
std::vector<std::string> boundShortcutTexts(const QuatrimaState& state);

// The hot key of a normalised text: modifiers "CTRL", "SHIFT", "ALT", "WIN"/"META"/"SUPER"
// (given to the desktop as "LOGO") before one key, which becomes its key name. None for a
// mouse button, an unknown word or a text of modifiers only.
std::optional<platform::HotKey> hotKeyOf(const std::string& normalizedText);

enum class ShortcutAction { none, endRemoteControl, toggleWindow, pushToTalk, toggleMute, toggleDeafen };

// What the client's state says about a key event at the moment it arrives.
struct ShortcutContext {
  bool capture = false;
  bool remotelyControlled = false;
  bool inVoiceChannel = false;
  std::string voiceMode;  // "continuous" or "ptt"
  std::string pttKey, muteKey, deafenKey, windowToggleKey;
};

// The one action a key event runs; the first matching rule wins, comparing the event's
// signature with the stored texts exactly. Only presses (down, not an auto-repeat) act.
ShortcutAction shortcutActionFor(const GlobalInputEvent& event, const ShortcutContext& context);

}  // namespace quatrima
