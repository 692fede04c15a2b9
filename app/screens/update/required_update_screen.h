// The route of a forced update: the required-update card, from the server's update policy and the package search and installation of the shell's flow.
#pragma once

#include <memory>

#include "app/screens/screen_kit/routed_screen.h"

namespace quatrima {

std::unique_ptr<RoutedScreen> makeRequiredUpdateScreen(const ScreenContext& context);

}  // namespace quatrima
