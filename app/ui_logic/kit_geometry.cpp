#include "app/ui_logic/kit_geometry.h"

#include <algorithm>
#include <cmath>

namespace quatrima::ui {

std::int64_t nearest(double x) { return static_cast<std::int64_t>(std::llround(x)); }

double easeOutCubic(double t) {
  t = std::clamp(t, 0.0, 1.0) - 1.0;
  return t * t * t + 1.0;
}

double easeInCubic(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t * t;
}

double easeOutBack(double t) {
  constexpr double kOvershoot = 1.70158;
  t = std::clamp(t, 0.0, 1.0) - 1.0;
  return 1.0 + (kOvershoot + 1.0) * t * t * t + kOvershoot * t * t;
}

ToastPlacement toastPlacement(double windowWidth) {
  ToastPlacement placement;
  placement.width = windowWidth >= 340 ? 300 : windowWidth - 24;
  placement.left = windowWidth - placement.width - placement.right;
  return placement;
}

double glassCardRadius(double radius, bool electric) { return electric ? std::clamp(radius, 12.0, 20.0) : radius; }

SegmentedSwitchGeometry segmentedSwitchGeometry(double innerWidth, int tabCount) {
  if (tabCount < 1) return {};
  return {innerWidth / tabCount, (innerWidth - 8) / tabCount};
}

int avatarDecodeSize(double devicePixelRatio, double size) {
  const double steps = std::ceil(devicePixelRatio * size / 64);
  // A NaN or absurd size still lands inside the range.
  if (!(steps >= 1)) return 64;
  return static_cast<int>(std::min(steps, 8.0)) * 64;
}

std::pair<int, int> shorterSideTarget(int width, int height, int decodeSize) {
  const int shorter = std::min(width, height);
  if (decodeSize < 1 || decodeSize >= shorter) return {width, height};
  const double ratio = static_cast<double>(decodeSize) / shorter;
  return {static_cast<int>(std::max<std::int64_t>(1, nearest(ratio * width))),
          static_cast<int>(std::max<std::int64_t>(1, nearest(ratio * height)))};
}

std::pair<int, int> fitWithinBox(int width, int height, int box) {
  const int longer = std::max(width, height);
  if (box < 1 || longer <= box) return {width, height};
  const double ratio = static_cast<double>(box) / longer;
  return {static_cast<int>(std::max<std::int64_t>(1, nearest(ratio * width))),
          static_cast<int>(std::max<std::int64_t>(1, nearest(ratio * height)))};
}

std::chrono::milliseconds marqueeCycle(double textWidth) {
  return std::chrono::milliseconds(nearest((textWidth + kMarqueeGap) / 26 * 1000) + 1200);
}

double marqueeOffset(double textWidth, double t) {
  return (textWidth + kMarqueeGap) * std::clamp((t - 0.08) / 0.92, 0.0, 1.0);
}

namespace {
// The slider's length without the scroll bar's minimum, and how far along the trough its
// adjustment stands (0..1).
std::pair<double, double> sliderShape(const ScrollRange& range, double troughLength) {
  if (range.upper <= 0 || range.pageSize >= range.upper) return {troughLength, 0};
  return {troughLength * range.pageSize / range.upper,
          std::clamp(range.value / (range.upper - range.pageSize), 0.0, 1.0)};
}
}  // namespace

bool sliderMovesVisibly(const ScrollRange& before, const ScrollRange& after, double troughLength) {
  const auto [lengthBefore, alongBefore] = sliderShape(before, troughLength);
  const auto [lengthAfter, alongAfter] = sliderShape(after, troughLength);
  // The drawn slider starts at (trough - length) x along, its length raised to the bar's minimum;
  // the minimum only shortens how far a length change reaches, so its start moves at most
  // trough x the change of along plus the change of length, and its end one length change more.
  const double lengthMove = std::abs(lengthAfter - lengthBefore);
  return troughLength * std::abs(alongAfter - alongBefore) + 2 * lengthMove >= 0.5;
}

}  // namespace quatrima::ui
