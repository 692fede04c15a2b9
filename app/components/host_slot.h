// A value kept on a host widget for as long as the widget lives, made on first use: what an
// overlay shows of one kind of notice (the toast, the snack bar) and its timers.
#pragma once

#include <gtkmm/widget.h>

namespace quatrima::ui {

// One `Slot` per host; `name` tells the kinds apart and must be the same text at every call.
template <class Slot>
Slot& hostSlot(Gtk::Widget& host, const char* name) {
  static const Glib::Quark key(name);
  auto* slot = static_cast<Slot*>(host.get_data(key));
  if (slot == nullptr) {
    slot = new Slot();
    host.set_data(key, slot, [](void* data) { delete static_cast<Slot*>(data); });
  }
  return *slot;
}

}  // namespace quatrima::ui
