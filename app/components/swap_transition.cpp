/*
 * Cross-fades two panels stacked in an overlay, tracking them as `current_` and `outgoing_`. At
 * most one panel is fading out at any time.
 */
#include "app/components/swap_transition.h"

#include "app/ui_logic/kit_geometry.h"

namespace quatrima::ui {

QuatrimaSwapTransition::QuatrimaSwapTransition() {}

void QuatrimaSwapTransition::swapTo(Gtk::Widget& child, std::chrono::milliseconds forward,
                                    std::chrono::milliseconds reverse) {
  if (&child == current_) return;
  // A swap during a swap: the panel still fading out goes at once.
  out_.stop();
  // Done before `outgoing_` is overwritten, or the old panel would stay in the overlay with
  // nothing pointing to it.
  if (outgoing_ != nullptr) Gtk::Container::remove(*outgoing_);
  outgoing_ = current_;
  current_ = &child;
  add_overlay(child);
  // Made transparent before it is shown, so it does not flash.
  child.set_opacity(0);
  child.show();
  in_.start(forward, [this](double t) { current_->set_opacity(easeOutCubic(t)); });
  // The very first panel replaces nothing and only fades in.
  if (outgoing_ == nullptr) return;
  out_.start(reverse, [this](double t) { outgoing_->set_opacity(1 - easeInCubic(t)); },
             [this] {
               Gtk::Container::remove(*outgoing_);
               outgoing_ = nullptr;
             });
}

}  // namespace quatrima::ui
