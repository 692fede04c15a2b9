// A one-line 12 px label that scrolls when it does not fit: each cycle stands still for its
// first 8 %, then moves by one label plus a 28 px gap, where the second copy takes the first's
// place. With animations turned off on the desktop it is cut with an ellipsis instead.
#pragma once

#include <string>

#include <gtkmm/drawingarea.h>

#include "toolkit/async/timer.h"

namespace quatrima::ui {

class ActivityScrollingLabel : public Gtk::DrawingArea {
 public:
  explicit ActivityScrollingLabel(std::string text);
  void setText(std::string text);
  // Whether the label moves at its current width.
  bool scrolling() const { return ticker_.isActive(); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  Glib::RefPtr<Pango::Layout> layout() const;
  void restart();

  std::string text_;
  double textWidth_ = 0;
  int measuredFor_ = -1;
  std::chrono::steady_clock::time_point cycleStart_;
  qtk::Timer ticker_;
};

}  // namespace quatrima::ui
