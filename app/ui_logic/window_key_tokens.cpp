/*
 * Turns a toolkit key name and the held modifiers into a token and a signature. The name goes
 * through a fixed table first, then the keypad digit rule, and is otherwise upper-cased; the
 * modifiers are then put in front of the token.
 */
#include "app/ui_logic/window_key_tokens.h"

#include <array>
#include <utility>

namespace quatrima::ui {
namespace {

// Left and right variants share one token, which is what lets a modifier be recognised among the
// held ones.
constexpr std::array<std::pair<std::string_view, std::string_view>, 34> kNamedKeys{{
    {"Control_L", "CTRL"},    {"Control_R", "CTRL"},     {"Shift_L", "SHIFT"},     {"Shift_R", "SHIFT"},
    {"Alt_L", "ALT"},         {"Alt_R", "ALT"},          {"Meta_L", "ALT"},        {"Meta_R", "ALT"},
    {"ISO_Level3_Shift", "ALT"}, {"Super_L", "WIN"},     {"Super_R", "WIN"},       {"Hyper_L", "WIN"},
    {"Hyper_R", "WIN"},       {"space", "SPACE"},        {"Return", "ENTER"},      {"KP_Enter", "ENTER"},
    {"Escape", "ESC"},        {"Prior", "PAGEUP"},       {"Page_Up", "PAGEUP"},    {"Next", "PAGEDOWN"},
    {"Page_Down", "PAGEDOWN"}, {"Tab", "TAB"},           {"ISO_Left_Tab", "TAB"},  {"BackSpace", "BACKSPACE"},
    {"Delete", "DELETE"},     {"Insert", "INSERT"},      {"Home", "HOME"},         {"End", "END"},
    {"Up", "UP"},             {"Down", "DOWN"},          {"Left", "LEFT"},         {"Right", "RIGHT"},
    {"Print", "PRINTSCREEN"}, {"Pause", "PAUSE"},
}};

std::string upperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string keyToken(std::string_view name) {
  for (const auto& [from, to] : kNamedKeys) {
    if (from == name) return std::string(to);
  }
  // "KP_5" becomes "NUMPAD5". The length test comes before the index, and other keypad names such
  // as "KP_Add" fall through to "KP_ADD".
  if (name.rfind("KP_", 0) == 0 && name.size() == 4 && name[3] >= '0' && name[3] <= '9') {
    return "NUMPAD" + std::string(1, name[3]);
  }
  return upperAscii(name);
}

}  // namespace

std::optional<WindowKeyToken> windowKeyToken(std::string_view keyName, HeldModifiers held) {
  if (keyName.empty()) return std::nullopt;
  WindowKeyToken token;
  token.key = keyToken(keyName);
  const std::array<std::pair<bool, std::string_view>, 4> modifiers{
      {{held.ctrl, "CTRL"}, {held.shift, "SHIFT"}, {held.alt, "ALT"}, {held.win, "WIN"}}};
  for (const auto& [down, name] : modifiers) {
    // Compares tokens, not key names: Shift_R with ctrl and shift held gives "CTRL+SHIFT", the
    // second part being the key itself.
    if (down && name != token.key) token.signature += std::string(name) + "+";
  }
  token.signature += token.key;
  return token;
}

}  // namespace quatrima::ui
