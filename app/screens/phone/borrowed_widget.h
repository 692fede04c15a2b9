// The home screen's file transfer cards are one widget, packed under the desktop direct chat;
// while a phone-size chat page is open it borrows them, and they go back when the page closes.
#pragma once

#include <memory>

#include <gtkmm/box.h>

namespace quatrima {

// Moves `widget` (not managed, owned elsewhere) from wherever it is into `into`, at most
// `maxHeight` px high when it is a scrolled window. Releasing the result puts it back at the end
// of `home` with its old height limit, unless something else took it meanwhile. `home` and
// `widget` must outlive the result; `into` may go first.
std::shared_ptr<void> borrowWidget(Gtk::Widget& widget, Gtk::Box& home, Gtk::Box& into, int maxHeight);

}  // namespace quatrima
