/*
 * Lays out a phone-size page as one column whose title, body and bottom bar can be swapped while
 * it is on screen. The constructor builds and shows the fixed parts and leaves the bottom hidden;
 * setBody and setBottom then empty their slot before packing the new widget, so a slot holds at
 * most one.
 */
#include "app/components/mobile_page_frame.h"

#include "app/components/theme.h"

namespace quatrima::ui {

MobilePageFrame::MobilePageFrame(std::string title, std::function<void()> onBack) : onBack_(std::move(onBack)) {
  installStylesheetOnce(
      ".q-mobile-page { background-color: #090F1D; }\n"
      ".q-mobile-page-bar { background-color: #0E1728; }\n"
      ".q-mobile-page-title { font-size: @fs(16); font-weight: 700; color: #EEF5FF; }\n");
  get_style_context()->add_class("q-mobile-page");
  set_name("mobile-page-frame");
  bar_.get_style_context()->add_class("q-mobile-page-bar");
  back_.set_image_from_icon_name("go-previous-symbolic", Gtk::ICON_SIZE_BUTTON);
  back_.set_relief(Gtk::RELIEF_NONE);
  back_.set_tooltip_text("Geri");
  back_.set_name("mobile-page-back");
  back_.signal_clicked().connect([this] {
    if (onBack_) onBack_();
  });
  title_.set_text(title);
  title_.set_xalign(0);
  title_.set_ellipsize(Pango::ELLIPSIZE_END);
  title_.get_style_context()->add_class("q-mobile-page-title");
  barRow_.set_border_width(6);
  barRow_.pack_start(back_, false, false);
  barRow_.pack_start(title_, true, true);
  bar_.add(barRow_);
  body_.set_border_width(12);
  bottom_.set_margin_start(12);
  bottom_.set_margin_end(12);
  bottom_.set_margin_top(8);
  bottom_.set_margin_bottom(8);
  // Keeps show_all_children below from revealing an empty bar; setBottom shows it explicitly.
  bottom_.set_no_show_all(true);
  column_.pack_start(bar_, false, false);
  column_.pack_start(body_, true, true);
  column_.pack_start(bottom_, false, false);
  add(column_);
  show_all_children();
}

void MobilePageFrame::setTitle(const std::string& title) { title_.set_text(title); }

void MobilePageFrame::setBody(Gtk::Widget& body) {
  // Removal drops the box's reference, so a managed widget that nothing else references is
  // destroyed here.
  for (Gtk::Widget* child : body_.get_children()) body_.remove(*child);
  body_.pack_start(body, true, true);
  body.show();
}

void MobilePageFrame::setBottom(Gtk::Widget* bottom) {
  for (Gtk::Widget* child : bottom_.get_children()) bottom_.remove(*child);
  if (bottom == nullptr) {
    bottom_.hide();
    return;
  }
  bottom_.pack_start(*bottom, true, true);
  // Shows the widget alone, not its children, which must already be shown.
  bottom->show();
  bottom_.show();
}

}  // namespace quatrima::ui
