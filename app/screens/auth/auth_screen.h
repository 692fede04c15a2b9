// The sign-in route's screen: sign-in, registration with an e-mailed code, password reset and
// two-factor sign-in, over the client's account commands. Its binding holds the client and the
// screen's own choices (mode, ticked boxes, the notice version read); the client's state moves
// the forms.
#pragma once

#include <memory>

#include "app/screens/screen_kit/routed_screen.h"

namespace quatrima {

class AuthView;

std::unique_ptr<RoutedScreen> makeAuthScreen(const ScreenContext& context);

// The view of a screen `makeAuthScreen` made (tests).
AuthView& authViewOf(RoutedScreen& screen);

}  // namespace quatrima
