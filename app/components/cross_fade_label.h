// A one-line text whose changes cross-fade: the old line fades out while the new one fades in
// over the same time, on top of each other.
#pragma once

#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <chrono>
#include <string>

#include "app/components/kit_animation.h"

namespace quatrima::ui {

class CrossFadeLabel : public Gtk::Overlay {
 public:
  explicit CrossFadeLabel(std::chrono::milliseconds fade);

  // The first text shows at once; a different one cross-fades; the same one changes nothing.
  void setText(const std::string& text);
  const Gtk::Label& current() const { return current_; }
  const Gtk::Label& outgoing() const { return outgoing_; }

 private:
  std::chrono::milliseconds fade_;
  Gtk::Label current_;
  Gtk::Label outgoing_;
  KitAnimation motion_;
};

}  // namespace quatrima::ui
