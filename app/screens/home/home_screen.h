// The home route's screen: until the home screen exists, a placeholder.
#pragma once

#include <memory>

#include "app/screens/screen_kit/routed_screen.h"

namespace quatrima {

std::unique_ptr<RoutedScreen> makeHomeScreen(const ScreenContext& context);

}  // namespace quatrima
