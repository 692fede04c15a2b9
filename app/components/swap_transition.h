// The swap of one panel for another (the app shell's router, the main screens' content
// areas): the new panel fades in over 240 ms with an ease-out cubic curve while the old one
// fades out over 160 ms with ease-in cubic, on top of each other.
#pragma once

#include <chrono>

#include <gtkmm/overlay.h>

#include "app/components/kit_animation.h"

namespace quatrima::ui {

class QuatrimaSwapTransition : public Gtk::Overlay {
 public:
  QuatrimaSwapTransition();

  // Shows `child` (managed by the caller or by gtkmm) in place of the current one. The
  // outgoing panel is removed from the container when its fade ends.
  void swapTo(Gtk::Widget& child, std::chrono::milliseconds forward = std::chrono::milliseconds(240),
              std::chrono::milliseconds reverse = std::chrono::milliseconds(160));
  Gtk::Widget* current() const { return current_; }

 private:
  Gtk::Widget* current_ = nullptr;
  Gtk::Widget* outgoing_ = nullptr;
  KitAnimation in_;
  KitAnimation out_;
};

}  // namespace quatrima::ui
