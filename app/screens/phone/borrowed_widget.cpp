/*
 * Lends a widget to another container and ties its return to the lifetime of the handle it gives
 * out.
 */
#include "app/screens/phone/borrowed_widget.h"

#include <gtkmm/scrolledwindow.h>

namespace quatrima {

std::shared_ptr<void> borrowWidget(Gtk::Widget& widget, Gtk::Box& home, Gtk::Box& into, int maxHeight) {
  auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(&widget);
  const int homeHeight = scroll != nullptr ? scroll->get_max_content_height() : -1;
  if (Gtk::Container* parent = widget.get_parent()) parent->remove(widget);
  into.pack_start(widget, false, false);
  if (scroll != nullptr) scroll->set_max_content_height(maxHeight);
  // The pointer is null, yet a shared_ptr runs its deleter when the last copy goes; the parent
  // checks leave a widget taken elsewhere where it is.
  return std::shared_ptr<void>(nullptr, [&widget, &home, &into, scroll, homeHeight](void*) {
    if (widget.get_parent() == &into) into.remove(widget);
    if (scroll != nullptr) scroll->set_max_content_height(homeHeight);
    if (widget.get_parent() == nullptr) home.pack_start(widget, false, false);
  });
}

}  // namespace quatrima
