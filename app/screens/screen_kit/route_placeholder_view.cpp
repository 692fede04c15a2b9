/*
 * Lays out a title, a detail line and a link line in a centred column. The texts arrive later
 * through the setters, and the link line is visible only while there is a link.
 */
#include "app/screens/screen_kit/route_placeholder_view.h"

#include "app/screens/screen_kit/plain_style.h"

namespace quatrima {

RoutePlaceholderView::RoutePlaceholderView(const std::string& title)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), column_(Gtk::ORIENTATION_VERTICAL, 10) {
  set_name("quatrima-route");
  applyPlainStyle(*this, "#quatrima-route { background-color: #070913; }"
                         "#quatrima-route .route-title { color: #55e7ff; font-size: @fs(28); font-weight: 700; }"
                         "#quatrima-route .route-detail { color: #b8c2d9; font-size: @fs(14); }");
  title_.set_text(title);
  title_.get_style_context()->add_class("route-title");
  detail_.get_style_context()->add_class("route-detail");
  link_.get_style_context()->add_class("route-detail");
  // A long link loses its middle, so its beginning and its end stay readable.
  link_.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
  link_.set_max_width_chars(60);
  column_.set_valign(Gtk::ALIGN_CENTER);
  column_.set_halign(Gtk::ALIGN_CENTER);
  column_.pack_start(title_, false, false);
  column_.pack_start(detail_, false, false);
  column_.pack_start(link_, false, false);
  pack_start(column_, true, true);
  show_all_children();
  // Has to follow show_all_children, which has just made the still empty link line visible.
  link_.hide();
}

void RoutePlaceholderView::setDetail(const std::string& detail) { detail_.set_text(detail); }

void RoutePlaceholderView::setPendingLink(const std::string& link) {
  link_.set_text(link.empty() ? "" : "Açılacak bağlantı: " + link);
  link_.set_visible(!link.empty());
}

}  // namespace quatrima
