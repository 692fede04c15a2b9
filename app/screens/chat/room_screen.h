// The room route's screen: until the room screen exists, a placeholder showing the open room's id.
#pragma once

#include <memory>

#include "app/screens/screen_kit/routed_screen.h"

namespace quatrima {

std::unique_ptr<RoutedScreen> makeRoomScreen(const ScreenContext& context);

}  // namespace quatrima
