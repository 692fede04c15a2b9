/*
 * Turns window sizes and a few flags into plain boxes and choices, keeping no state, so equal
 * inputs give equal results. The one-argument narrowCallLayout picks the layout by width; its
 * four-argument overload and wideCallLayout then compute the boxes. Subtractions that yield a
 * width or height stop at 0 in small windows, while some x and y values may still go negative.
 */
#include "app/screens/call/logic/friend_call_layout.h"

#include <algorithm>
#include <cmath>

namespace quatrima {
namespace {

int scaled(int length, double share) { return static_cast<int>(std::lround(length * share)); }

}  // namespace

bool narrowCallLayout(int width) { return width < kCallNarrowBelow; }

int clampOrdered(int value, int low, int high) {
  // std::clamp is undefined when low is above high. A 190 wide picture in a width of 180 gives
  // bounds 12 and -22; swapped, an offset of 28 becomes 12.
  if (high < low) std::swap(low, high);
  return std::clamp(value, low, high);
}

CallMediaChoice chooseCallMedia(const std::string& primaryKind, bool hasScreen, bool hasCamera) {
  CallMediaChoice choice;
  // Any text other than "camera" counts as the screen. With neither media present the asked kind
  // stays and showMain is false.
  choice.primaryKind = primaryKind == "camera" ? "camera" : "screen";
  if (choice.primaryKind == "screen" && !hasScreen && hasCamera) {
    choice.primaryKind = "camera";
  } else if (choice.primaryKind == "camera" && !hasCamera && hasScreen) {
    choice.primaryKind = "screen";
  }
  choice.mainIsScreen = choice.primaryKind == "screen";
  choice.showMain = choice.mainIsScreen ? hasScreen : hasCamera;
  choice.showSecondary = choice.mainIsScreen ? hasCamera : hasScreen;
  choice.expandable = hasScreen || hasCamera;
  choice.secondaryLabel = choice.mainIsScreen ? "Kamera" : "Ekran";
  return choice;
}

std::string swappedCallKind(const std::string& primaryKind) { return primaryKind == "camera" ? "screen" : "camera"; }

WideCallLayout wideCallLayout(int width, int height, CallPoint pipOffset, int controlsHeight) {
  WideCallLayout layout;
  layout.main = {24, 82, std::max(0, width - 48), std::max(0, height - 82 - 104)};
  layout.header = {28, 18, std::max(0, width - 56), 56};
  const int pipWidth = std::clamp(scaled(width, 0.24), 190, 360);
  const int pipHeight = scaled(pipWidth, 9.0 / 16.0);
  // At 1000 x 700 the picture is 240 x 135, so x stays within 12 to 748 and y within 82 to 455;
  // the starting offset 28, 28 lands at 28, 82.
  layout.pip = {clampOrdered(static_cast<int>(std::lround(pipOffset.x)), 12, width - pipWidth - 12),
                clampOrdered(static_cast<int>(std::lround(pipOffset.y)), 82, height - pipHeight - 110), pipWidth, pipHeight};
  layout.ownCamera = {36, height - 120 - 208, 156, 208};
  layout.ownScreen = {width - 36 - 260, height - 120 - 146, 260, 146};
  layout.controls = {12, height - 20 - controlsHeight, std::max(0, width - 24), controlsHeight};
  return layout;
}

NarrowCallLayout narrowCallLayout(int width, int height, int headerHeight, int controlsHeight) {
  NarrowCallLayout layout;
  layout.header = {0, 0, width, headerHeight};
  // The controls never rise over the header: with height 100, header 60 and controls 80 they start
  // at 60, not 20, and the media height becomes 0.
  layout.controls = {0, std::max(headerHeight, height - controlsHeight), width, controlsHeight};
  layout.media = {0, headerHeight, width, std::max(0, layout.controls.y - headerHeight)};
  const int pipWidth = std::clamp(scaled(layout.media.width, 0.30), 64, 140);
  const int pipHeight = std::clamp(scaled(layout.media.height, 0.32), 40, 150);
  layout.secondaryPip = {layout.media.x + 8, layout.media.y + 8, pipWidth, pipHeight};
  layout.ownCamera = {layout.media.x + layout.media.width - 8 - pipWidth,
                      layout.media.y + layout.media.height - 8 - pipHeight, pipWidth, pipHeight};
  return layout;
}

int waitingCardSide(const CallBox& media) { return std::max(0, std::min({280, media.width, media.height})); }

CallBox minimizedCallBar(int windowWidth, int barHeight) {
  if (windowWidth < 420) return {12, 12, std::max(0, windowWidth - 24), barHeight};
  return {windowWidth - 24 - 310, 24, 310, barHeight};
}

}  // namespace quatrima
