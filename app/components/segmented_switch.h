// A row of segments with one highlighted by a sliding pill (tabs of the home screen, the
// settings dialog and others). The owner keeps the selection: a tap reports the segment's
// index, also for the segment already selected, and the owner calls setSelectedIndex.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/overlay.h>

#include "app/components/kit_animation.h"
#include "app/ui_logic/color_text.h"

namespace quatrima::ui {

struct QuatrimaTab {
  std::string label;
  std::string icon;  // a symbolic icon name
};

class QuatrimaSegmentedSwitch : public Gtk::Box {
 public:
  // `gradient` fills the pill when the theme carries no electric marker.
  QuatrimaSegmentedSwitch(std::vector<QuatrimaTab> tabs, int selectedIndex, std::function<void(int)> onChanged,
                          double height, std::vector<Argb> gradient);
  ~QuatrimaSegmentedSwitch() override;

  // Moves the pill there with an ease-out cubic motion of 180 ms.
  void setSelectedIndex(int index);
  int selectedIndex() const { return selected_; }
  // The pill's left edge and width inside the margin, as drawn now.
  double pillLeft() const;
  double pillWidth() const;
  // The segment button of tab `index` (tests).
  Gtk::Button& segment(int index) { return *buttons_.at(static_cast<size_t>(index)); }

 private:
  class Pill;
  void restyleSegments();

  std::vector<QuatrimaTab> tabs_;
  int selected_;
  std::function<void(int)> onChanged_;
  std::vector<Argb> gradient_;
  double pillFrom_;
  double pillProgress_ = 1;
  Gtk::Overlay stack_;
  std::unique_ptr<Pill> pill_;
  Gtk::Box segments_{Gtk::ORIENTATION_HORIZONTAL};
  std::vector<std::unique_ptr<Gtk::Button>> buttons_;
  KitAnimation motion_;
};

}  // namespace quatrima::ui
