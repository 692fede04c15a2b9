// Reads the keys pressed in a window, ahead of every widget in it, and names them as the global
// input stream does (ui_logic/window_key_tokens.h). A press of a key already held is an
// auto-repeat. The handler answers whether it took the key; a taken key goes no further (so a
// key being recorded as a shortcut neither closes a dialog nor types into a field).
#pragma once

#include <functional>
#include <set>

#include <gtkmm/window.h>

#include "app/ui_logic/window_key_tokens.h"

namespace quatrima::ui {

struct WindowKeyEvent {
  WindowKeyToken token;
  bool pressed = false;
  bool repeat = false;
};

class WindowKeyReader {
 public:
  using Handler = std::function<bool(const WindowKeyEvent&)>;
  WindowKeyReader(Gtk::Window& window, Handler handler);
  ~WindowKeyReader();
  WindowKeyReader(const WindowKeyReader&) = delete;
  WindowKeyReader& operator=(const WindowKeyReader&) = delete;

 private:
  bool read(GdkEventKey* event, bool pressed);

  Handler handler_;
  std::set<unsigned> held_;
  sigc::connection press_;
  sigc::connection release_;
};

}  // namespace quatrima::ui
