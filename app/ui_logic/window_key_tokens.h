// A key pressed in the app window as the global input stream names it: the key's own token
// ("F5", "A", "SPACE", a modifier alone "CTRL") and the signature, the held modifiers in the
// order CTRL, SHIFT, ALT, WIN, then the key's token, joined by "+" ("CTRL+SHIFT+F5").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quatrima::ui {

struct HeldModifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool win = false;
};

struct WindowKeyToken {
  std::string key;
  std::string signature;
};

// `keyName` is the toolkit's name of the key symbol ("F5", "Control_L", "space", "Page_Up").
// Nothing for a key without a name. A modifier key is not repeated among its own held
// modifiers: Ctrl pressed alone is "CTRL", not "CTRL+CTRL".
std::optional<WindowKeyToken> windowKeyToken(std::string_view keyName, HeldModifiers held);

}  // namespace quatrima::ui
