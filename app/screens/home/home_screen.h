// The home route's screen: the home frame with the room list, the room forms, the archive and
// the friends tab, bound to the client.
#pragma once

#include <gtkmm/overlay.h>

#include <functional>
#include <memory>

#include "app/screens/screen_kit/routed_screen.h"

namespace quatrima {

// Opens the settings dialog over `host`. The home screen's settings buttons call it; without
// one they stay insensitive.
using HomeSettingsOpener = std::function<void(Gtk::Overlay& host, QuatrimaClient& client)>;

struct HomeScreenOptions {
  // The room screen's friends tab hosts one that shows only the friends.
  bool embedded = false;
  HomeSettingsOpener openSettings;
};

std::unique_ptr<RoutedScreen> makeHomeScreen(const ScreenContext& context);
// The same with its options, for hosts other than the route table.
std::unique_ptr<RoutedScreen> makeHomeScreenWith(QuatrimaClient& client, HomeScreenOptions options);

}  // namespace quatrima
