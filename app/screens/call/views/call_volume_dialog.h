// The peer volume dialog: "<name> ses düzeyi", a slider from 0 to 200 in 5 % steps between a
// lower-volume and a higher-volume symbol with its reading, the same reading in larger type,
// "Sıfırla" (back to 100) and "Tamam". Every change is handed to `onChange` at once.
#pragma once

#include <functional>
#include <string>

#include <gtkmm/overlay.h>

#include "toolkit/async/future.h"

namespace quatrima {

// Completes when the dialog has closed (its button, Escape or a click outside).
qtk::Future<void> showCallVolumeDialog(Gtk::Overlay& host, const std::string& peerName, double volume,
                                       std::function<void(double)> onChange);

}  // namespace quatrima
