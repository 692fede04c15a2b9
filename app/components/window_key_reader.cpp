/*
 * Turns a window's key events into tokens for one handler, whose answer decides whether the event
 * goes further. Presses and releases share read(), which keeps the set of held keys.
 */
#include "app/components/window_key_reader.h"

#include <gdk/gdk.h>

namespace quatrima::ui {

WindowKeyReader::WindowKeyReader(Gtk::Window& window, Handler handler) : handler_(std::move(handler)) {
  // Connected before the window's own handler, which hands the key to the focused widget.
  press_ = window.signal_key_press_event().connect([this](GdkEventKey* event) { return read(event, true); }, false);
  release_ =
      window.signal_key_release_event().connect([this](GdkEventKey* event) { return read(event, false); }, false);
}

WindowKeyReader::~WindowKeyReader() {
  // Both slots capture this reader, and the window may outlive it.
  press_.disconnect();
  release_.disconnect();
}

bool WindowKeyReader::read(GdkEventKey* event, bool pressed) {
  const unsigned code = event->hardware_keycode;
  bool repeat = false;
  if (pressed) {
    // insert() reports false for a code already in the set, which marks a repeat. The hardware
    // code stays the same when Shift changes between press and release; the key value may not.
    repeat = !held_.insert(code).second;
  } else {
    held_.erase(code);
  }
  const char* name = gdk_keyval_name(gdk_keyval_to_upper(event->keyval));
  const auto state = static_cast<GdkModifierType>(event->state);
  const HeldModifiers held{(state & GDK_CONTROL_MASK) != 0, (state & GDK_SHIFT_MASK) != 0,
                           (state & GDK_MOD1_MASK) != 0, (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0};
  const std::optional<WindowKeyToken> token = windowKeyToken(name == nullptr ? "" : name, held);
  // A key without a token goes on to the window, but held_ has already been updated for it.
  if (!token) return false;
  return handler_(WindowKeyEvent{*token, pressed, repeat});
}

}  // namespace quatrima::ui
