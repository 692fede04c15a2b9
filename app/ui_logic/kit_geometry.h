// Sizes and motion curves of the kit's views, kept apart from drawing so they can be checked
// without a display. All sizes are logical pixels.
#pragma once

#include <chrono>
#include <cstdint>
#include <utility>

namespace quatrima::ui {

// The integer nearest to x, halves away from zero.
std::int64_t nearest(double x);

// Ease-out and ease-in cubic curves on 0..1 (the kit's dialog, swap and pill motions).
double easeOutCubic(double t);
double easeInCubic(double t);
// Ease-out that overshoots a little before it settles at 1 (the orbit buttons' scale).
double easeOutBack(double t);

// Motion lengths shared by the dialog and the swap transition.
inline constexpr std::chrono::milliseconds kForwardMotion{240};
inline constexpr std::chrono::milliseconds kReverseMotion{160};

// Where a toast sits in a window `windowWidth` wide: 300 wide from 340 px on, else the window
// less 24; 12 px from the right and bottom edges.
struct ToastPlacement {
  double width = 0;
  double left = 0;
  double right = 12;
  double bottom = 12;
};
ToastPlacement toastPlacement(double windowWidth);

// The card's corner radius: clamped to 12..20 under the electric theme, as given otherwise.
double glassCardRadius(double radius, bool electric);

// The segmented switch inside its 4 px margin: `innerWidth` is the width inside the margin.
// Segments share it equally; the highlight pill is (innerWidth - 8) / tabs wide.
struct SegmentedSwitchGeometry {
  double segmentWidth = 0;
  double pillWidth = 0;
  double pillLeft(int selectedIndex) const { return selectedIndex * pillWidth; }
};
SegmentedSwitchGeometry segmentedSwitchGeometry(double innerWidth, int tabCount);

// An adjustment as a scroll bar shows it.
struct ScrollRange {
  double value = 0;
  double upper = 0;
  double pageSize = 0;
};
// False only when the slider a scroll bar with a trough at most `troughLength` long draws for
// `after` is less than half a pixel from the one for `before` at both ends, whatever the bar's
// minimum slider length: then the scroll bar need not place its slider again.
bool sliderMovesVisibly(const ScrollRange& before, const ScrollRange& after, double troughLength);

// The pixel size an avatar of `size` decodes at: the displayed size raised to a multiple of 64,
// within 64..512.
int avatarDecodeSize(double devicePixelRatio, double size);

// Target pixel sizes for decoding a `width` x `height` image.
// Shorter side brought down to `decodeSize` (the GIF player's rule); unchanged when decodeSize
// is below 1 or not smaller than the shorter side.
std::pair<int, int> shorterSideTarget(int width, int height, int decodeSize);
// Fit within a `box` x `box` square, aspect kept; unchanged when it already fits or box < 1.
std::pair<int, int> fitWithinBox(int width, int height, int box);

// The scrolling label: one cycle of a label `textWidth` wide lasts
// nearest((w + 28) / 26 * 1000) + 1200 ms; at cycle position t (0..1) it is shifted left by
// the returned amount, still for the first 8 %.
inline constexpr double kMarqueeGap = 28;
std::chrono::milliseconds marqueeCycle(double textWidth);
double marqueeOffset(double textWidth, double t);

}  // namespace quatrima::ui
