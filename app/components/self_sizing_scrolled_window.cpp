#include "app/components/self_sizing_scrolled_window.h"

#include <gtkmm/scrollbar.h>

namespace quatrima::ui {

SelfSizingScrolledWindow::SelfSizingScrolledWindow() {
  // GTK keeps this per-container setting deprecated without a replacement; nothing else stops a
  // layout request on its way to the toplevel.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_container_set_resize_mode(GTK_CONTAINER(gobj()), GTK_RESIZE_QUEUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

bool SelfSizingScrolledWindow::scrollBarsFit() const {
  int minimum = 0;
  int natural = 0;
  const Gtk::Scrollbar* vertical = get_vscrollbar();
  if (vertical != nullptr && vertical->get_visible()) {
    vertical->get_preferred_height(minimum, natural);
    if (get_allocated_height() < minimum) return false;
  }
  const Gtk::Scrollbar* horizontal = get_hscrollbar();
  if (horizontal != nullptr && horizontal->get_visible()) {
    horizontal->get_preferred_width(minimum, natural);
    if (get_allocated_width() < minimum) return false;
  }
  return true;
}

void SelfSizingScrolledWindow::on_check_resize() {
  // A window shown a moment ago still has the size it was given while hidden; allocating it at
  // that size would squeeze its scroll bars. The parent lays it out instead, as GTK does for a
  // window that needs more room.
  if (!scrollBarsFit()) {
    if (Gtk::Container* parent = get_parent()) parent->queue_resize_no_redraw();
    return;
  }
  Gtk::ScrolledWindow::on_check_resize();
}

}  // namespace quatrima::ui
