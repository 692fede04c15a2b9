/*
 * Parses colour text into packed ARGB and splits packed values into fractions. Unusable text
 * yields the accent colour, so the caller needs no error path.
 */
#include "app/ui_logic/color_text.h"

#include <string>

#include "app/models/text_units.h"

namespace quatrima::ui {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Argb _color(std::string_view text) {
  std::string withoutHash;
  for (char c : text) {
    if (c != '#') withoutHash.push_back(c);
  }
  const std::string_view digits = trimWhitespace(withoutHash);
  if (digits.size() != 6) return kAccentCyan;
  Argb rgb = 0;
  for (char c : digits) {
    const int value = hexValue(c);
    if (value < 0) return kAccentCyan;
    // Each digit shifts in four bits: "#8b5cff" builds 0x8B5CFF, and the opaque alpha makes it
    // 0xFF8B5CFF.
    rgb = (rgb << 4) | static_cast<Argb>(value);
  }
  return 0xFF000000u | rgb;
}

Rgba toRgba(Argb argb) {
  return Rgba{((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
              ((argb >> 24) & 0xFF) / 255.0};
}

}  // namespace quatrima::ui
