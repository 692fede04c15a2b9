#include "app/components/cross_fade_label.h"

namespace quatrima::ui {

CrossFadeLabel::CrossFadeLabel(std::chrono::milliseconds fade) : fade_(fade) {
  current_.set_halign(Gtk::ALIGN_CENTER);
  outgoing_.set_halign(Gtk::ALIGN_CENTER);
  add(current_);
  add_overlay(outgoing_);
  set_overlay_pass_through(outgoing_, true);
  outgoing_.set_opacity(0);
  current_.show();
  outgoing_.show();
}

void CrossFadeLabel::setText(const std::string& text) {
  if (text == current_.get_text()) return;
  if (current_.get_text().empty() && !motion_.running()) {
    current_.set_text(text);
    current_.set_opacity(1);
    return;
  }
  // A change during a fade starts from what shows now: the line fading in becomes the one
  // fading out.
  const double from = current_.get_opacity();
  outgoing_.set_text(current_.get_text());
  outgoing_.set_opacity(from);
  current_.set_text(text);
  current_.set_opacity(0);
  motion_.start(
      fade_,
      [this, from](double t) {
        current_.set_opacity(t);
        outgoing_.set_opacity(from * (1 - t));
      },
      [this] { outgoing_.set_text(""); });
}

}  // namespace quatrima::ui
