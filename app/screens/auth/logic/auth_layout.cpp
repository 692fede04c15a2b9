/*
 * Compares the space with two pairs of limits: 700 by 800 stacks with the default margins, while
 * 500 by 800 is also compact.
 */
#include "app/screens/auth/logic/auth_layout.h"

namespace quatrima::auth {

AuthLayout authLayoutFor(int width, int height) {
  AuthLayout layout;
  layout.compact = width < 520 || height < 600;
  layout.stacked = width < 760 || height < 640;
  if (layout.compact) {
    layout.outerMargin = 12;
    layout.logoGap = 16;
    layout.cardPadding = 14;
    layout.cardRadius = 20;
  }
  return layout;
}

}  // namespace quatrima::auth
