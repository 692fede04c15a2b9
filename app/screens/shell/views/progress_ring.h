// A thin circular progress indicator that runs without an end: an arc of the accent colour
// that grows, shrinks and turns, one cycle every 1333 ms, drawn with cairo at a fixed diameter.
// It moves on the loop's scheduler only while it is mapped.
#pragma once

#include <gtkmm/drawingarea.h>

#include <chrono>

#include "app/ui_logic/color_text.h"
#include "toolkit/async/timer.h"

namespace quatrima {

class ProgressRing : public Gtk::DrawingArea {
 public:
  static constexpr std::chrono::milliseconds kCycle{1333};

  ProgressRing(int diameter, double strokeWidth, ui::Argb color);
  ~ProgressRing() override;

  int diameter() const { return diameter_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_map() override;
  void on_unmap() override;

 private:
  int diameter_;
  double strokeWidth_;
  ui::Argb color_;
  std::chrono::steady_clock::time_point startedAt_ = std::chrono::steady_clock::now();
  qtk::Timer ticker_;
};

}  // namespace quatrima
