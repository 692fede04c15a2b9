// How the sign-in screen arranges itself for the space it gets: compact (small margins, small
// logo, tighter card) under 520 px of width or 600 px of height; stacked (logo above the card in
// one scrolling column) under 760 px of width or 640 px of height, else a logo card beside the
// form card.
#pragma once

namespace quatrima::auth {

inline constexpr int kAuthContentMaxWidth = 980;
inline constexpr int kAuthColumnGap = 18;
inline constexpr int kAuthLogoBoxHeight = 480;

struct AuthLayout {
  bool compact = false;
  bool stacked = false;
  int outerMargin = 24;
  int logoGap = 26;       // between the logo and the card when stacked
  int cardPadding = 18;
  int cardRadius = 28;
  bool operator==(const AuthLayout&) const = default;
};

AuthLayout authLayoutFor(int width, int height);

}  // namespace quatrima::auth
