// Where the call screen puts its parts: the narrow and the wide layout, the draggable
// picture-in-picture, the floating bar of a minimised call, and which remote media fills the
// main area. Plain values in window pixels.
#pragma once

#include <string>

namespace quatrima {

struct CallBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const CallBox&) const = default;
};

struct CallPoint {
  double x = 0;
  double y = 0;
  bool operator==(const CallPoint&) const = default;
};

// Below this width the call screen uses its narrow layout.
inline constexpr int kCallNarrowBelow = 760;
// The picture-in-picture's starting offset in the wide layout.
inline constexpr CallPoint kCallPipStart{28, 28};

bool narrowCallLayout(int width);

// `value` kept between the bounds; bounds given the wrong way round (a window too small for
// the box) are put in order first, so the result is always one of them or between.
int clampOrdered(int value, int low, int high);

// Which of the peer's media fills the main area: "screen" or "camera". The choice follows only
// when the chosen media is missing and the other exists.
struct CallMediaChoice {
  std::string primaryKind = "screen";
  bool mainIsScreen = true;
  bool showMain = false;       // the main renderer is present
  bool showSecondary = false;  // the other renderer is present: a picture-in-picture
  bool expandable = false;     // any video at all
  // The picture-in-picture's label: "Kamera" while the screen is main, else "Ekran".
  std::string secondaryLabel;
  bool operator==(const CallMediaChoice&) const = default;
};
CallMediaChoice chooseCallMedia(const std::string& primaryKind, bool hasScreen, bool hasCamera);
// The kind a tap on the picture-in-picture makes main.
std::string swappedCallKind(const std::string& primaryKind);

// The wide layout in an available area of `width` x `height`.
struct WideCallLayout {
  CallBox main;    // inset 24 at the sides, 82 from the top, 104 from the bottom
  CallBox header;  // 28 from the sides, 18 from the top
  CallBox pip;     // the draggable picture-in-picture at the (clamped) offset
  CallBox ownCamera;  // 156 x 208, 36 from the left, 120 from the bottom
  CallBox ownScreen;  // 260 x 146, 36 from the right, 120 from the bottom
  CallBox controls;   // the full bar's band: 12 from the sides, 20 from the bottom
};
WideCallLayout wideCallLayout(int width, int height, CallPoint pipOffset, int controlsHeight);

// The narrow layout: header on top, the controls at the bottom, the media between.
struct NarrowCallLayout {
  CallBox header;
  CallBox media;
  CallBox secondaryPip;  // top left of the media, 8 inset
  CallBox ownCamera;     // bottom right of the media, 8 inset
  CallBox controls;
};
NarrowCallLayout narrowCallLayout(int width, int height, int headerHeight, int controlsHeight);

// The waiting card's square side in a media area: 280, or less to fit.
int waitingCardSide(const CallBox& media);

// The floating bar of a minimised call in a window `windowWidth` wide.
CallBox minimizedCallBar(int windowWidth, int barHeight);

}  // namespace quatrima
