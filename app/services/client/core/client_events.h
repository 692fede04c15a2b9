// The values the client's broadcast streams carry to the screens.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/models/live_file_transfer.h"

namespace quatrima {

// A global shortcut or a captured key.
struct GlobalInputEvent {
  std::string key;        // the key's token; a modifier alone is "CTRL", "SHIFT", "ALT" or "WIN"
  std::string signature;  // held modifiers in the order CTRL, SHIFT, ALT, WIN, then the key, joined by "+"
  bool pressed = false;   // key down
  bool repeat = false;    // auto-repeat
  std::string device;     // "keyboard" or "portal"
};

}  // namespace quatrima
