// The colour dialog's arithmetic: the working colour in hue, saturation and value, the point on
// the saturation-value square, where its marker sits, and the colour text it returns.
#pragma once

#include <string>

#include "app/ui_logic/color_text.h"

namespace quatrima::profile {

struct Hsv {
  double hue = 0;         // degrees, 0..360
  double saturation = 0;  // 0..1
  double value = 0;       // 0..1
  bool operator==(const Hsv&) const = default;
};

Hsv hsvFromArgb(ui::Argb color);
// Opaque.
ui::Argb argbFromHsv(const Hsv& hsv);
// "#" and six lower-case hexadecimal digits of red, green and blue; no alpha.
std::string hexFromColor(ui::Argb color);

// The square is this high; the marker this wide.
inline constexpr double kSquareHeight = 220;
inline constexpr double kMarkerSize = 18;

// A press or drag at (x, y) on a square of width × height: saturation x / width and value
// 1 − y / height, each clamped to 0..1; the hue stays. An empty square changes nothing.
Hsv setSaturationValue(const Hsv& working, double x, double y, double width, double height);

struct MarkerPlace {
  double left = 0;
  double top = 0;
  bool operator==(const MarkerPlace&) const = default;
};
// The marker's top-left corner, kept inside the square; a square smaller than the marker puts
// it at the corner rather than outside.
MarkerPlace markerPlace(const Hsv& working, double width, double height);

// The dialog's title for a colour row's label.
std::string colorDialogTitle(const std::string& label);

}  // namespace quatrima::profile
