// A snack bar: a one-line notice across the bottom of the window, shown for a given time
// (fading in and out over 250 ms). A new one replaces the one on show at once.
#pragma once

#include <chrono>
#include <string>

#include <gtkmm/overlay.h>

namespace quatrima {

inline constexpr std::chrono::milliseconds kSnackBarFade{250};

// `host` is the window's top overlay.
void showSnackBar(Gtk::Overlay& host, const std::string& text, std::chrono::milliseconds shownFor);

// The snack bar on show on `host`, or null.
Gtk::Widget* visibleSnackBar(Gtk::Overlay& host);

}  // namespace quatrima
