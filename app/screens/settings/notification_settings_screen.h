// "Bildirimler": the account's notification rules as the server keeps them, opened from the
// settings dialog as a full page over it. It keeps no copy of the rules: every change sends a
// whole new rule set built from the client's current one, and the switches follow the server's
// answer.
#pragma once

#include <gtkmm/overlay.h>

#include "toolkit/async/future.h"

namespace quatrima {

class QuatrimaClient;

// Completes once the page has closed.
qtk::Future<void> openNotificationSettings(Gtk::Overlay& host, QuatrimaClient& client);

}  // namespace quatrima
