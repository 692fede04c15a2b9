// The colour rows of the profile page and the colour dialog they open: a saturation-value
// square and a hue slider drawn with cairo, a preview swatch and the colour text in lower case.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scale.h>

#include "app/screens/profile/logic/color_rules.h"
#include "toolkit/async/future.h"

namespace quatrima::profile {

// One row: a 42 px circle of the colour, the label over the colour text, and the button.
class ColorRow : public Gtk::Box {
 public:
  ColorRow(std::string label, const std::string& buttonText, std::function<void()> press);
  void setColor(const std::string& colorText);
  Gtk::Button& button() { return button_; }
  const Gtk::Label& text() const { return text_; }

 private:
  std::string colorText_;
  Gtk::DrawingArea swatch_;
  Gtk::Label label_;
  Gtk::Label text_;
  Gtk::Button button_;
};

// The dialog's content: the working colour and every part that shows it.
class ColorDialogView : public Gtk::Box {
 public:
  ColorDialogView(const std::string& colorText, const std::string& label, std::function<void(std::string)> choose,
                  std::function<void()> cancel);

  const Hsv& working() const { return working_; }
  // What a press or drag at (x, y) inside the square does.
  void pressSquare(double x, double y);
  void setHue(double hue);
  Gtk::DrawingArea& square() { return square_; }
  Gtk::Scale& hueSlider() { return hue_; }
  const Gtk::Label& hexText() const { return hex_; }
  MarkerPlace marker() const;

 private:
  void changed();
  bool drawSquare(const Cairo::RefPtr<Cairo::Context>& cr);
  bool drawSwatch(const Cairo::RefPtr<Cairo::Context>& cr);

  Hsv working_;
  bool settingHue_ = false;
  Gtk::DrawingArea square_;
  Gtk::Scale hue_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::DrawingArea swatch_;
  Gtk::Label hex_;
};

// Shows the colour dialog over `host`: the chosen colour text, or none when cancelled or
// dismissed.
qtk::Future<std::optional<std::string>> pickColor(Gtk::Overlay& host, const std::string& colorText,
                                                  const std::string& label);

}  // namespace quatrima::profile
