/*
 * Converts between packed ARGB colours and hue, saturation and value, and maps that working colour
 * to and from positions on a square. Pointer positions become saturation and value through
 * setSaturationValue, and markerPlace goes the other way. The functions share no state. Greys come
 * back from ARGB with hue 0, so a caller that wants to keep the hue has to hold on to the Hsv.
 */
#include "app/screens/profile/logic/color_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quatrima::profile {

namespace {

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

// std::clamp with the upper bound never below the lower one.
double clampInside(double value, double low, double high) { return std::clamp(value, low, std::max(low, high)); }

}  // namespace

Hsv hsvFromArgb(ui::Argb color) {
  const double r = ((color >> 16) & 0xFF) / 255.0;
  const double g = ((color >> 8) & 0xFF) / 255.0;
  const double b = (color & 0xFF) / 255.0;
  const double high = std::max({r, g, b});
  const double low = std::min({r, g, b});
  const double chroma = high - low;
  double hue = 0;
  if (chroma > 0) {
    if (high == r) {
      // fmod keeps the sign, so reds leaning to blue come out negative: r 1, g 0, b 0.5 gives -30,
      // which the step below turns into 330.
      hue = 60 * std::fmod((g - b) / chroma, 6.0);
    } else if (high == g) {
      hue = 60 * ((b - r) / chroma + 2);
    } else {
      hue = 60 * ((r - g) / chroma + 4);
    }
    if (hue < 0) hue += 360;
  }
  // Black has no highest channel to divide by, so its saturation is set to 0.
  return {hue, high == 0 ? 0 : chroma / high, high};
}

ui::Argb argbFromHsv(const Hsv& hsv) {
  // A hue of 360 wraps to 0, which keeps the sector below within 0 to 5.
  const double hue = std::fmod(std::clamp(hsv.hue, 0.0, 360.0), 360.0);
  const double s = clamp01(hsv.saturation);
  const double v = clamp01(hsv.value);
  const double chroma = v * s;
  // The middle channel's share: hue 90 lies halfway through sector 1, so x is half the chroma.
  const double x = chroma * (1 - std::fabs(std::fmod(hue / 60, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(hue / 60)) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    default: r = chroma, b = x; break;
  }
  const double m = v - chroma;
  const auto channel = [m](double c) { return static_cast<ui::Argb>(std::lround((c + m) * 255)); };
  return 0xFF000000u | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

std::string hexFromColor(ui::Argb color) {
  // Room for "#", six digits and the terminating zero.
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(color & 0xFFFFFFu));
  return text;
}

Hsv setSaturationValue(const Hsv& working, double x, double y, double width, double height) {
  if (!(width > 0) || !(height > 0)) return working;
  return {working.hue, clamp01(x / width), clamp01(1 - y / height)};
}

MarkerPlace markerPlace(const Hsv& working, double width, double height) {
  const double half = kMarkerSize / 2;
  // Centres the marker on the point, then keeps it inside: saturation 1 on a width of 220 gives
  // 211, held at 202.
  return {clampInside(working.saturation * width - half, 0, width - kMarkerSize),
          clampInside((1 - working.value) * height - half, 0, height - kMarkerSize)};
}

std::string colorDialogTitle(const std::string& label) { return label + " seç"; }

}  // namespace quatrima::profile
