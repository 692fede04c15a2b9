// Short notices in the window's lower right corner: 300 px wide (less on narrow windows),
// 12 px from the edges, two seconds on screen, the previous one leaving before the next shows.
#pragma once

#include <string>

#include <gtkmm/overlay.h>

namespace quatrima::ui {

inline constexpr std::chrono::milliseconds kToastDisplayTime{2000};

// `host` is the window's top overlay; `iconName` a symbolic icon such as
// "object-select-symbolic" or "dialog-error-symbolic".
void showQuatrimaToast(Gtk::Overlay& host, const std::string& message, const std::string& iconName);

// The toast on show on `host`, or null (tests and screens that must know).
Gtk::Widget* visibleQuatrimaToast(Gtk::Overlay& host);

}  // namespace quatrima::ui
