/*
 * Holds the app's two looks as CSS templates and fills in their font sizes. themeStylesheet picks
 * the template, scaledStylesheet copies it while replacing the size markers, and cssPixels writes
 * each scaled number as CSS text. Colours, paddings and radii are plain CSS and pass through
 * unscaled. Electric rules are scoped by two classes on one widget against the base's one, so they
 * outrank base rules of the same shape by specificity, while properties they leave out keep the
 * base value.
 */
#include "app/ui_logic/theme_stylesheet.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace quatrima::ui {
namespace {

// "@fs(N)" stands for the scaled size of a text declared at N px.
constexpr std::string_view kBase = R"CSS(
.q-theme {
  background-color: #070913;
  color: #EEF5FF;
  font-family: "Roboto", "DejaVu Sans", sans-serif;
  font-size: @fs(14);
}
.q-theme label { font-size: @fs(14); }
.q-theme entry {
  background-color: #0B1222;
  background-image: none;
  color: #EEF5FF;
  border: 1px solid #263654;
  border-radius: 16px;
  box-shadow: none;
  min-height: 24px;
  padding: 8px 12px;
  font-size: @fs(14);
}
.q-theme entry:focus { border-color: #55E7FF; }
.q-theme entry image { color: #9FB0C7; }
.q-theme label link, .q-theme label link:visited, .q-theme label link:hover {
  color: #55E7FF;
}
.q-theme button {
  background-image: none;
  background-color: transparent;
  border: none;
  box-shadow: none;
  text-shadow: none;
  -gtk-icon-shadow: none;
  color: #55E7FF;
  font-size: @fs(12);
}
.q-theme button:hover { background-color: rgba(85, 231, 255, 0.10); }
.q-theme button:disabled { color: rgba(145, 161, 184, 0.45); }
.q-theme button.q-filled {
  background-color: #55E7FF;
  color: #02161D;
  border-radius: 12px;
  font-weight: 600;
  padding: 8px 16px;
}
.q-theme button.q-filled:disabled { background-color: rgba(85, 231, 255, 0.22); color: rgba(238, 245, 255, 0.55); }
.q-theme button.q-filled label { color: inherit; }
.q-theme separator { background-color: #203149; min-height: 1px; min-width: 1px; }

/* Glass card without the marker: translucent dark blue on a faint cyan line. */
.q-theme .q-glass-card {
  background-color: rgba(13, 20, 37, 0.867);
  border: 1px solid rgba(85, 231, 255, 0.2);
  box-shadow: 0 8px 18px rgba(0, 0, 0, 0.2);
}

.q-theme .q-dialog-card {
  background-color: #0D1425;
  border: 1px solid #263654;
  border-radius: 18px;
  box-shadow: 0 12px 30px rgba(0, 0, 0, 0.45);
  padding: 20px;
}
.q-theme .q-dialog-title { font-size: @fs(18); font-weight: 600; color: #EEF5FF; }
.q-theme .q-subtitle { font-size: @fs(12); color: #91A1B8; }

.q-theme .q-toast {
  background-color: #071321;
  border: 1px solid #55E7FF;
  border-radius: 11px;
  padding: 8px 11px;
  box-shadow: 0 6px 16px rgba(0, 0, 0, 0.5);
}
.q-theme .q-toast image { color: #55E7FF; }
.q-theme .q-toast label { color: #F2FBFF; font-size: @fs(11.5); font-weight: 800; }

.q-theme .q-segmented {
  border: 1px solid rgba(56, 234, 255, 0.2);
  border-radius: 18px;
  background-color: #0A1020;
  padding: 4px;
}
.q-theme .q-segment { border-radius: 14px; padding: 0 6px; }
.q-theme .q-segment:hover { background-color: transparent; }
.q-theme .q-segment label { color: #9BADC9; font-size: @fs(13); font-weight: 900; }
.q-theme .q-segment image { color: #9BADC9; }
.q-theme .q-segment.q-selected label, .q-theme .q-segment.q-selected image { color: #FFFFFF; }

.q-theme .q-activity-badge { color: #55E7FF; font-size: @fs(12); }
.q-theme .q-voice-duration {
  color: #31EF9B;
  font-size: @fs(12);
  font-weight: 800;
  font-feature-settings: "tnum";
}
.q-theme button.q-connect-action {
  min-height: 30px;
  padding: 0 10px;
  border-radius: 8px;
}
.q-theme button.q-connect-action label { color: #55E7FF; font-size: @fs(12); font-weight: 700; }
.q-theme .q-connection-lost-title { font-size: @fs(20); font-weight: 700; color: #EEF5FF; }
.q-theme .q-connection-lost-text { font-size: @fs(14); color: #9FB0C7; }
.q-theme .q-connection-lost-icon { color: #55E7FF; }
.q-theme radiobutton label.q-option-title { font-size: @fs(14); color: #EEF5FF; }
)CSS";

// The electric theme: the base look with these roles replaced.
constexpr std::string_view kElectric = R"CSS(
.q-theme.q-electric { background-color: #000000; color: #EEF5FF; }
.q-theme.q-electric entry {
  background-color: #000000;
  border: 1px solid #263C54;
  border-radius: 14px;
  padding: 14px 16px;
}
.q-theme.q-electric entry:focus { border-color: #55E7FF; }
.q-theme.q-electric separator { background-color: #203149; }
.q-theme.q-electric button { border-radius: 8px; font-size: @fs(12); font-weight: 500; }
.q-theme.q-electric button.q-outlined {
  border: 1px solid #2B4560;
  border-radius: 10px;
  font-weight: 400;
}
.q-theme.q-electric button.q-filled { border-radius: 12px; font-weight: 600; }
.q-theme.q-electric .q-app-bar { background-color: #000000; }
.q-theme.q-electric .q-app-bar-title { font-size: @fs(18); font-weight: 500; color: #EEF5FF; }
.q-theme.q-electric .q-dialog-card {
  background-color: #000000;
  border: 1px solid #243B54;
  border-radius: 18px;
}
.q-theme.q-electric menu, .q-theme.q-electric .q-popup {
  background-color: #000000;
  border: 1px solid #294562;
  border-radius: 13px;
}

/* Glass card with the marker: opaque black on a steel-blue line. */
.q-theme.q-electric .q-glass-card {
  background-color: #000000;
  background-image: linear-gradient(to bottom right, #000000, #000000);
  border: 1px solid #24374D;
}

.q-theme.q-electric .q-segmented {
  border: 1px solid #263C54;
  border-radius: 12px;
  background-color: #000000;
}
.q-theme.q-electric .q-segment label { font-weight: 600; }
)CSS";

}  // namespace

std::string cssPixels(double value) {
  // One decimal place is finer than any font renders.
  const double rounded = std::round(value * 10) / 10;
  char buffer[32];
  // std::to_chars ignores the locale, whereas printf under a Turkish one would write "16,8", which
  // CSS does not read as one number. It adds no terminating NUL, so the string is built up to
  // result.ptr.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 1);
  std::string text(buffer, result.ptr);
  if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
  return text + "px";
}

// Makes one pass from left to right, with position at the first character not yet copied. Inserted
// sizes go only to the output and are never searched for markers again.
std::string scaledStylesheet(std::string_view source, const TextScaler& scaler) {
  std::string css;
  css.reserve(source.size());
  size_t position = 0;
  while (true) {
    const size_t marker = source.find("@fs(", position);
    // After the last marker find returns npos, and substr clamps the oversized count to what is
    // left, so the tail is copied here before the loop ends. A source without markers is copied
    // whole this way.
    css.append(source.substr(position, marker - position));
    if (marker == std::string_view::npos) break;
    const size_t close = source.find(')', marker);
    // The 4 is the length of "@fs(", so for "@fs(11.5)" number is "11.5" without the brackets.
    const std::string_view number = source.substr(marker + 4, close - marker - 4);
    double declared = 0;
    // Reads the dot as the decimal point under any locale; text that does not start with a number
    // leaves declared at 0.
    std::from_chars(number.data(), number.data() + number.size(), declared);
    // The scaler returns a bare number and cssPixels appends the unit, so templates write no px
    // after a marker.
    css += cssPixels(scaler.scale(declared));
    position = close + 1;
  }
  return css;
}

// The electric template's general button rule sets a radius of 8px with the same specificity as
// the base rule for filled buttons, so, loaded later, it would win over that rule's 12px. The
// electric rule for filled buttons has one class more and sets 12px again; removing it as a
// duplicate would change their corners.
std::string themeStylesheet(ThemeKind kind, const TextScaler& scaler) {
  return scaledStylesheet(kind == ThemeKind::electric ? kElectric : kBase, scaler);
}

}  // namespace quatrima::ui
