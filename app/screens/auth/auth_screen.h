// The sign-in route's screen: until the sign-in screen exists, a placeholder showing the client's status line.
#pragma once

#include <memory>

#include "app/screens/screen_kit/routed_screen.h"

namespace quatrima {

std::unique_ptr<RoutedScreen> makeAuthScreen(const ScreenContext& context);

}  // namespace quatrima
