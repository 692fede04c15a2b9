/*
 * Packs an icon beside either a plain ellipsized label or a scrolling one, chosen for good at
 * construction. Each update() rewrites the icon and text and decides whether the whole row is
 * visible.
 */
#include "app/components/app_activity_badge.h"

namespace quatrima::ui {

AppActivityBadge::AppActivityBadge(bool scrolling) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 5), scrolling_(scrolling) {
  get_style_context()->add_class("q-activity-badge");
  set_margin_top(4);
  icon_.set_pixel_size(15);
  icon_.get_style_context()->add_class("q-activity-badge");
  pack_start(icon_, false, false);
  label_.get_style_context()->add_class("q-activity-badge");
  label_.set_ellipsize(Pango::ELLIPSIZE_END);
  label_.set_xalign(0);
  label_.set_single_line_mode(true);
  if (scrolling_) {
    marquee_ = std::make_unique<ActivityScrollingLabel>("");
    pack_start(*marquee_, true, true);
  } else {
    pack_start(label_, true, true);
  }
  // Keeps a parent's show_all() from revealing an empty badge. It also stops show_all() from
  // reaching the children, so update() shows them one by one.
  set_no_show_all(true);
  hide();
}

void AppActivityBadge::update(bool online, const std::optional<AppActivity>& activity) {
  if (!online || !activity) {
    hide();
    return;
  }
  icon_.set_from_icon_name(activity->kind == "game" ? "input-gaming-symbolic" : "view-app-grid-symbolic",
                           Gtk::ICON_SIZE_BUTTON);
  icon_.set_pixel_size(15);
  if (marquee_) {
    // setText() ignores an equal text, so repeated notifications do not disturb the scrolling.
    marquee_->setText(activity->label());
  } else {
    label_.set_text(activity->label());
  }
  icon_.show();
  if (marquee_) marquee_->show(); else label_.show();
  show();
}

}  // namespace quatrima::ui
