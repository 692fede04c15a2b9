#include "app/components/self_sizing_scrolled_window.h"

#include <gtk/gtk.h>
#include <gtkmm/scrollbar.h>

namespace quatrima::ui {

SelfSizingScrolledWindow::SelfSizingScrolledWindow() {
  // GTK keeps this per-container setting deprecated without a replacement; nothing else stops a
  // layout request on its way to the toplevel.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_container_set_resize_mode(GTK_CONTAINER(gobj()), GTK_RESIZE_QUEUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  // A scroll bar's least size follows its style (a theme, a hover state). Bound to this object,
  // so the handlers go with it.
  for (Gtk::Scrollbar* bar : {get_vscrollbar(), get_hscrollbar()}) {
    if (bar != nullptr) bar->signal_style_updated().connect(sigc::mem_fun(*this, &SelfSizingScrolledWindow::forgetFit));
  }
}

bool SelfSizingScrolledWindow::scrollBarsFit() {
  GtkScrolledWindow* self = gobj();
  GtkWidget* vertical = gtk_scrolled_window_get_vscrollbar(self);
  GtkWidget* horizontal = gtk_scrolled_window_get_hscrollbar(self);
  const Fit now{get_allocated_width(), get_allocated_height(), vertical != nullptr && gtk_widget_get_visible(vertical),
                horizontal != nullptr && gtk_widget_get_visible(horizontal)};
  if (now == fitted_) return true;
  int minimum = 0;
  int natural = 0;
  if (now.vertical) {
    gtk_widget_get_preferred_height(vertical, &minimum, &natural);
    if (now.height < minimum) return false;
  }
  if (now.horizontal) {
    gtk_widget_get_preferred_width(horizontal, &minimum, &natural);
    if (now.width < minimum) return false;
  }
  fitted_ = now;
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
