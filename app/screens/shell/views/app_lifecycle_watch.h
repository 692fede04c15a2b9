// The app's lifecycle on the desktop, read from the main window that holds a widget: hidden
// while the window is unmapped or minimised, resumed while it is the active window, inactive
// otherwise. Reports each change, and the first reading once the widget is inside a window.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include "app/shell/window_shell_rules.h"

namespace quatrima {

class AppLifecycleWatch {
 public:
  AppLifecycleWatch(Gtk::Widget& inside, std::function<void(AppLifecycleState)> onChange);
  ~AppLifecycleWatch();
  AppLifecycleWatch(const AppLifecycleWatch&) = delete;
  AppLifecycleWatch& operator=(const AppLifecycleWatch&) = delete;

  // The last reading; nothing before the widget is inside a window.
  std::optional<AppLifecycleState> state() const { return state_; }

 private:
  void attach();
  void detach();
  void read();

  Gtk::Widget& inside_;
  std::function<void(AppLifecycleState)> onChange_;
  Gtk::Window* window_ = nullptr;
  bool minimized_ = false;
  std::optional<AppLifecycleState> state_;
  sigc::connection hierarchy_;
  std::vector<sigc::connection> windowSignals_;
};

}  // namespace quatrima
