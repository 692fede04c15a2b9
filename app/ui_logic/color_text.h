// Colours the server sends as text ("#8b5cff") and the 0xAARRGGBB values the kit draws with.
#pragma once

#include <cstdint>
#include <string_view>

namespace quatrima::ui {

// 0xAARRGGBB.
using Argb = std::uint32_t;

inline constexpr Argb kAccentCyan = 0xFF55E7FF;

// An opaque colour from a server colour text: every "#" removed, white space trimmed, then
// exactly six hexadecimal digits; anything else (three or eight digits, non-hex letters, empty)
// gives the accent cyan.
Argb _color(std::string_view text);

struct Rgba {
  double red;
  double green;
  double blue;
  double alpha;
};

// Channels scaled to 0..1, as cairo and GDK take them.
Rgba toRgba(Argb argb);

}  // namespace quatrima::ui
