/*
 * Turns the shortcut texts kept in the client state into hot keys for the desktop, and key events
 * into one action. A stored text is first normalised, and the normalised form is what the parser
 * expects, since modifier words are matched in upper case. The parser splits the text at its plus
 * signs, takes the last part as the key and the rest as modifiers. The decision about an event is
 * separate from this: it works on plain strings and flags handed in by the caller. Nothing here
 * keeps state, so the order of calls matters only in that normalising precedes parsing.
 */
#include "app/services/client/desktop_tools/global_shortcuts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "app/models/quatrima_state.h"

namespace quatrima {
namespace {

// The added plus flushes the last part through the same branch as the others. Empty parts are
// dropped: "CTRL++M" gives CTRL and M, and an empty text gives no parts.
std::vector<std::string> splitPlus(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text + "+") {
    if (c != '+') {
      part += c;
    } else if (!part.empty()) {
      parts.push_back(std::move(part));
      part.clear();
    }
  }
  return parts;
}

// Letters and digits only, upper-cased, then the usual short names spelled out.
std::string comparableKeyName(const std::string& name) {
  // Dropping punctuation lets spellings meet: "Page_Up" and "PGUP" both end as PAGEUP. A component
  // made of punctuation alone becomes empty, which keyNameOf refuses.
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) != 0) out += static_cast<char>(std::toupper(c));
  }
  static constexpr std::array<std::pair<const char*, const char*>, 13> kAliases{{
      {"ESC", "ESCAPE"}, {"UP", "ARROWUP"}, {"DOWN", "ARROWDOWN"}, {"LEFT", "ARROWLEFT"}, {"RIGHT", "ARROWRIGHT"},
      {"RETURN", "ENTER"}, {"DEL", "DELETE"}, {"INS", "INSERT"}, {"PGUP", "PAGEUP"}, {"PGDN", "PAGEDOWN"},
      {"PLUS", "EQUAL"}, {"COMMA", "COMMA"}, {"PERIOD", "PERIOD"},
  }};
  for (const auto& [from, to] : kAliases) {
    if (out == from) return to;
  }
  return out;
}

// The desktop's name of a key (its X key symbol name), or none for a key we do not know.
std::optional<std::string> keyNameOf(const std::string& component) {
  const std::string name = comparableKeyName(component);
  if (name.empty()) return std::nullopt;
  static constexpr std::array<std::pair<const char*, const char*>, 20> kNamed{{
      {"ESCAPE", "Escape"},   {"TAB", "Tab"},           {"ENTER", "Return"},       {"SPACE", "space"},
      {"BACKSPACE", "BackSpace"}, {"DELETE", "Delete"}, {"INSERT", "Insert"},      {"HOME", "Home"},
      {"END", "End"},         {"PAGEUP", "Page_Up"},    {"PAGEDOWN", "Page_Down"}, {"ARROWUP", "Up"},
      {"ARROWDOWN", "Down"},  {"ARROWLEFT", "Left"},    {"ARROWRIGHT", "Right"},   {"CAPSLOCK", "Caps_Lock"},
      {"PRINTSCREEN", "Print"}, {"EQUAL", "equal"},     {"COMMA", "comma"},        {"PERIOD", "period"},
  }};
  for (const auto& [word, key] : kNamed) {
    if (name == word) return std::string(key);
  }
  // Letters and digits are named in lower case, so "M" becomes "m".
  if (name.size() == 1) return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(name[0]))));
  // Function keys F1 to F35, as the desktop names them.
  if (name[0] == 'F' && name.size() <= 3 && std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // At most two digits reach this point, so the conversion cannot overflow. F12 passes, F0 and
    // F36 do not.
    const int number = std::stoi(name.substr(1));
    if (number >= 1 && number <= 35) return name;
  }
  return std::nullopt;
}

std::optional<std::string> modifierOf(const std::string& word) {
  if (word == "CTRL") return "CTRL";
  if (word == "SHIFT") return "SHIFT";
  if (word == "ALT") return "ALT";
  if (word == "WIN" || word == "META" || word == "SUPER") return "LOGO";
  return std::nullopt;
}

}  // namespace

std::string normalizeShortcut(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // The unsigned char matters: the character functions are undefined for negative values, which
    // bytes outside ASCII can have as plain char.
    if (std::isspace(c) == 0) out += static_cast<char>(std::toupper(c));
  }
  return out;
}

std::vector<std::string> boundShortcutTexts(const QuatrimaState& state) {
  std::vector<std::string> texts;
  for (const std::string& text : {state.pttKey(), state.muteKey(), state.deafenKey(), state.windowToggleKey(),
                                  std::string(kRemoteControlEscapeShortcut)}) {
    std::string normalized = normalizeShortcut(text);
    // An unset shortcut is empty and binds nothing. If mute and deafen share a text it is bound
    // once, and shortcutActionFor decides which of them acts.
    if (normalized.empty() || std::find(texts.begin(), texts.end(), normalized) != texts.end()) continue;
    texts.push_back(std::move(normalized));
  }
  return texts;
}

std::optional<platform::HotKey> hotKeyOf(const std::string& normalizedText) {
  const std::vector<std::string> parts = splitPlus(normalizedText);
  if (parts.empty() || parts.back().starts_with("MOUSE")) return std::nullopt;
  platform::HotKey hotKey;
  const std::optional<std::string> key = keyNameOf(parts.back());
  if (!key || modifierOf(parts.back())) return std::nullopt;
  hotKey.key = *key;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::optional<std::string> modifier = modifierOf(parts[i]);
    if (!modifier) return std::nullopt;
    // WIN, META and SUPER all map to LOGO, so "WIN+META+K" asks for LOGO once.
    if (std::find(hotKey.modifiers.begin(), hotKey.modifiers.end(), *modifier) == hotKey.modifiers.end()) {
      hotKey.modifiers.push_back(*modifier);
    }
  }
  // The module keeps this identifier to unregister the key later, so it must stay unique per bound
  // text; "CTRL+M" gives "quatrima-linux-CTRL+M".
  hotKey.identifier = "quatrima-linux-" + normalizedText;
  return hotKey;
}

ShortcutAction shortcutActionFor(const GlobalInputEvent& event, const ShortcutContext& context) {
  if (context.capture) return ShortcutAction::none;
  const bool press = event.pressed && !event.repeat;
  const std::string& signature = event.signature;
  if (signature == kRemoteControlEscapeShortcut && press && context.remotelyControlled) {
    return ShortcutAction::endRemoteControl;
  }
  // Tested before push-to-talk, so a key bound to both toggles the window when pressed.
  if (signature == context.windowToggleKey && press) return ShortcutAction::toggleWindow;
  // Push-to-talk owns its key in push-to-talk mode: a release or a repeat of it does nothing
  // else, so the global keys, which report presses only, toggle it press by press.
  if (signature == context.pttKey && context.voiceMode == "ptt") {
    return press ? ShortcutAction::pushToTalk : ShortcutAction::none;
  }
  if (!press) return ShortcutAction::none;
  // With one key for both, this rule wins in continuous mode; in any other mode the press falls
  // through to deafen.
  if (signature == context.muteKey && context.voiceMode == "continuous" && context.inVoiceChannel) {
    return ShortcutAction::toggleMute;
  }
  if (signature == context.deafenKey && context.inVoiceChannel) return ShortcutAction::toggleDeafen;
  return ShortcutAction::none;
}

}  // namespace quatrima
