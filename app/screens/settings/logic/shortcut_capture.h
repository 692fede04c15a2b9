// The shortcut fields: how a stored signature reads, and which key press a listening field
// takes. At most one field listens; a second tap on it cancels, a tap on another moves the
// listening there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/models/audio_settings.h"

namespace quatrima::settings {

// The four field ids.
inline constexpr std::string_view kPttField = "ptt";
inline constexpr std::string_view kMuteField = "mute";
inline constexpr std::string_view kDeafenField = "deafen";
inline constexpr std::string_view kWindowField = "window";

// Each "+"-separated token by the display table (unknown tokens as they are), joined by
// " + ": "CTRL+SHIFT+TAB" reads "Ctrl + Shift + TAB".
std::string shortcutDisplayName(std::string_view signature);

// A key event as the client's global input stream delivers it.
struct CapturedKey {
  std::string key;
  std::string signature;
  bool pressed = false;
  bool repeat = false;
};

class ShortcutCapture {
 public:
  // The field that listens, if any.
  const std::optional<std::string>& listening() const { return listening_; }
  bool listens(std::string_view id) const { return listening_ && *listening_ == id; }

  // A tap on field `id`; answers whether global input capture should be on afterwards.
  bool tap(std::string_view id);
  // Ends listening (the dialog goes away or saves).
  void cancel() { listening_.reset(); }

  // Offers one event; when the listening field takes it, writes the signature into that
  // field's setting, stops listening and answers true (capture should then be switched off).
  // Releases, auto-repeats and a modifier pressed alone are ignored.
  bool take(const CapturedKey& event, AudioSettings& settings);

 private:
  std::optional<std::string> listening_;
};

// The setting a field edits; null for an unknown id.
std::string* shortcutSetting(AudioSettings& settings, std::string_view id);

}  // namespace quatrima::settings
