// "Masaüstü kumandası": the remote game controller as a full-window page over the phone-size
// flow. It lists the user's desktops that take remote game commands, keeps one chosen, offers
// the start/stop rows of the games that desktop runs and shows the last status; the back button
// closes it.
#pragma once

#include <gtkmm/overlay.h>

#include "toolkit/async/future.h"

namespace quatrima {

class QuatrimaClient;

// Completes when the page is closed.
qtk::Future<void> showMobileController(Gtk::Overlay& host, QuatrimaClient& client);

}  // namespace quatrima
