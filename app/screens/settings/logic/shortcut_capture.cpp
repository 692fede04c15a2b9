/*
 * Turns stored key signatures into readable names and decides which key event ends a recording.
 * ShortcutCapture holds just the listening field's id; shortcutSetting maps that id to the string
 * to overwrite, so a captured key goes straight into the settings passed in.
 */
#include "app/screens/settings/logic/shortcut_capture.h"

#include <array>
#include <utility>

namespace quatrima::settings {
namespace {

// Matching is exact and case-sensitive. The size is fixed at 12, so a further name needs a higher
// count.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTokenNames{{
    {"CTRL", "Ctrl"},
    {"SHIFT", "Shift"},
    {"ALT", "Alt"},
    {"WIN", "Windows"},
    {"MOUSE3", "Mouse 3"},
    {"MOUSE4", "Mouse 4"},
    {"MOUSE5", "Mouse 5"},
    {"SPACE", "Boşluk"},
    {"ENTER", "Enter"},
    {"ESC", "Esc"},
    {"PAGEUP", "Page Up"},
    {"PAGEDOWN", "Page Down"},
}};

std::string_view tokenName(std::string_view token) {
  for (const auto& [from, to] : kTokenNames) {
    if (from == token) return to;
  }
  return token;
}

bool modifierAlone(std::string_view key) { return key == "CTRL" || key == "SHIFT" || key == "ALT" || key == "WIN"; }

}  // namespace

std::string shortcutDisplayName(std::string_view signature) {
  std::string shown;
  std::size_t start = 0;
  while (true) {
    // "CTRL+MOUSE4" is cut into CTRL and MOUSE4 and reads "Ctrl + Mouse 4". The last token has no
    // plus after it and ends the loop; an empty signature is one empty token and gives an empty
    // text.
    const std::size_t plus = signature.find('+', start);
    if (start > 0) shown += " + ";
    shown += tokenName(signature.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return shown;
}

bool ShortcutCapture::tap(std::string_view id) {
  if (listens(id)) {
    listening_.reset();
  } else {
    listening_ = std::string(id);
  }
  return listening_.has_value();
}

bool ShortcutCapture::take(const CapturedKey& event, AudioSettings& settings) {
  // An ignored event leaves the field listening, so pressing Ctrl on the way to a combination does
  // not end the recording.
  if (!listening_ || !event.pressed || event.repeat || modifierAlone(event.key)) return false;
  if (std::string* setting = shortcutSetting(settings, *listening_)) *setting = event.signature;
  listening_.reset();
  return true;
}

// The pointer leads into `settings` and must not outlive it.
std::string* shortcutSetting(AudioSettings& settings, std::string_view id) {
  if (id == kPttField) return &settings.pttKey;
  if (id == kMuteField) return &settings.muteKey;
  if (id == kDeafenField) return &settings.deafenKey;
  if (id == kWindowField) return &settings.windowToggleKey;
  return nullptr;
}

}  // namespace quatrima::settings
