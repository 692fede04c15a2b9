/*
 * Draws a colour row and runs the colour dialog around one working colour in hue, saturation and
 * value. Presses on the square and moves of the slider change that colour, and changed() then
 * carries it to the slider, the text and both drawings. The draw handlers keep no copy of their
 * own, so a change shows after a queued redraw. The chosen text leaves through the dialog's route,
 * and a cancel pops the route without a value.
 */
#include "app/screens/profile/views/color_dialog.h"

#include <cmath>

#include <cairomm/context.h>

#include "app/components/quatrima_dialog.h"
#include "app/screens/profile/views/profile_kit.h"
#include "app/ui_logic/color_text.h"

namespace quatrima::profile {
namespace {

constexpr int kContentWidth = 420;

// Adds the path only; the caller fills, clips or strokes it. The radius is held between 0 and half
// the shorter side, so corners cannot overlap: 14 stays 14 on a 48 by 48 swatch but becomes 10 on
// a 20 by 20 one. Cairo joins the four arcs with straight lines, and the new sub-path avoids a
// line from an earlier point.
void roundedRectangle(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, double radius) {
  radius = std::max(0.0, std::min({radius, width / 2, height / 2}));
  cr->begin_new_sub_path();
  cr->arc(width - radius, radius, radius, -M_PI / 2, 0);
  cr->arc(width - radius, height - radius, radius, 0, M_PI / 2);
  cr->arc(radius, height - radius, radius, M_PI / 2, M_PI);
  cr->arc(radius, radius, radius, M_PI, 3 * M_PI / 2);
  cr->close_path();
}

// The extra alpha multiplies the colour's own, so a half transparent colour at 0.5 is drawn at
// about a quarter.
void setSource(const Cairo::RefPtr<Cairo::Context>& cr, ui::Argb color, double alpha = 1) {
  const ui::Rgba rgba = ui::toRgba(color);
  cr->set_source_rgba(rgba.red, rgba.green, rgba.blue, rgba.alpha * alpha);
}

}  // namespace

ColorRow::ColorRow(std::string label, const std::string& buttonText, std::function<void()> press)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12) {
  installProfileStyles();
  swatch_.set_size_request(60, 60);
  swatch_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    const double cx = swatch_.get_allocated_width() / 2.0;
    const double cy = swatch_.get_allocated_height() / 2.0;
    // Read from the text at every draw, so the circle and the text beside it come from the same
    // value.
    const ui::Argb color = ui::_color(colorText_);
    // The glow: the colour at 35 % fading out beyond the circle.
    auto glow = Cairo::RadialGradient::create(cx, cy, 15, cx, cy, 30);
    const ui::Rgba rgba = ui::toRgba(color);
    glow->add_color_stop_rgba(0, rgba.red, rgba.green, rgba.blue, 0.35);
    glow->add_color_stop_rgba(1, rgba.red, rgba.green, rgba.blue, 0);
    cr->set_source(glow);
    // Painting the whole area is harmless: beyond radius 30, half of the 60 px swatch, the
    // gradient stays at its last stop, which is fully transparent.
    cr->paint();
    // The circle covers the glow's inner part, leaving the ring from 21 to 30 px visible. The 2 px
    // outline is centred on the edge and reaches 22 px.
    cr->arc(cx, cy, 21, 0, 2 * M_PI);
    setSource(cr, color);
    cr->fill_preserve();
    cr->set_source_rgba(1, 1, 1, 0.7);
    cr->set_line_width(2);
    cr->stroke();
    return false;
  });
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  label_.set_text(label);
  label_.set_xalign(0);
  label_.get_style_context()->add_class("q-profile-strong");
  text_.set_xalign(0);
  text_.get_style_context()->add_class("q-profile-grey");
  texts->pack_start(label_, false, false);
  texts->pack_start(text_, false, false);
  texts->set_valign(Gtk::ALIGN_CENTER);
  button_.set_label(buttonText);
  button_.set_image_from_icon_name("applications-graphics-symbolic", Gtk::ICON_SIZE_BUTTON);
  button_.set_always_show_image(true);
  button_.get_style_context()->add_class("q-profile-tonal");
  button_.set_valign(Gtk::ALIGN_CENTER);
  button_.signal_clicked().connect(std::move(press));
  pack_start(swatch_, false, false);
  pack_start(*texts, true, true);
  pack_start(button_, false, false);
  show_all_children();
}

void ColorRow::setColor(const std::string& colorText) {
  colorText_ = colorText;
  text_.set_text(colorText);
  swatch_.queue_draw();
}

// Wires every control to working_ and calls changed() at the end, so the slider and the text are
// filled from the given colour before the dialog is shown.
ColorDialogView::ColorDialogView(const std::string& colorText, const std::string& label,
                                 std::function<void(std::string)> choose, std::function<void()> cancel)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), working_(hsvFromArgb(ui::_color(colorText))) {
  installProfileStyles();
  get_style_context()->add_class("q-dialog-card");
  set_border_width(20);
  set_name("color-dialog");
  auto& title = titleLabel(colorDialogTitle(label));
  title.set_margin_bottom(14);
  pack_start(title, false, false);
  square_.set_size_request(kContentWidth, static_cast<int>(kSquareHeight));
  square_.set_name("color-square");
  // A drawing area gets no button events unless they are asked for. Motion is reported only while
  // the first button is held, so the motion handler need not check for a drag.
  square_.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON1_MOTION_MASK);
  square_.signal_draw().connect(sigc::mem_fun(*this, &ColorDialogView::drawSquare));
  square_.signal_button_press_event().connect([this](GdkEventButton* event) {
    pressSquare(event->x, event->y);
    return true;
  });
  square_.signal_motion_notify_event().connect([this](GdkEventMotion* event) {
    pressSquare(event->x, event->y);
    return true;
  });
  pack_start(square_, false, false);
  hue_.set_range(0, 360);
  hue_.set_digits(0);
  // The label shows whole degrees, yet the slider itself has no steps.
  hue_.set_round_digits(-1);
  hue_.set_draw_value(true);
  hue_.set_value_pos(Gtk::POS_RIGHT);
  hue_.set_name("color-hue");
  hue_.set_margin_top(18);
  hue_.signal_format_value().connect([](double value) { return Glib::ustring::format(std::lround(value)) + "°"; });
  hue_.signal_value_changed().connect([this] {
    // changed() moves the slider itself, which fires this signal too. The flag keeps that move
    // from coming back as if the user had made it.
    if (!settingHue_) setHue(hue_.get_value());
  });
  pack_start(hue_, false, false);
  auto* preview = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  preview->set_margin_top(8);
  swatch_.set_size_request(48, 48);
  swatch_.signal_draw().connect(sigc::mem_fun(*this, &ColorDialogView::drawSwatch));
  hex_.get_style_context()->add_class("q-profile-hex");
  hex_.set_name("color-hex");
  preview->pack_start(swatch_, false, false);
  preview->pack_start(hex_, false, false);
  pack_start(*preview, false, false);
  Gtk::Box& actions = actionRow();
  actions.set_margin_top(16);
  auto* no = Gtk::make_managed<Gtk::Button>("İptal");
  no->set_name("color-cancel");
  no->signal_clicked().connect(std::move(cancel));
  auto* yes = Gtk::make_managed<Gtk::Button>("Seç");
  yes->set_name("color-choose");
  yes->get_style_context()->add_class("q-filled");
  // The text is made from the working colour at the moment of the click, not from the label.
  yes->signal_clicked().connect([this, choose = std::move(choose)] { choose(hexFromColor(argbFromHsv(working_))); });
  actions.pack_start(*no, false, false);
  actions.pack_start(*yes, false, false);
  pack_start(actions, false, false);
  changed();
  show_all_children();
}

// Measures against the allocated size, as the drawing and marker() do, so the marker lands where
// the press was read even if the square is wider than requested.
void ColorDialogView::pressSquare(double x, double y) {
  working_ = setSaturationValue(working_, x, y, square_.get_allocated_width(), square_.get_allocated_height());
  changed();
}

void ColorDialogView::setHue(double hue) {
  // Out of range values stop at the ends: 400 becomes 360 and -5 becomes 0.
  working_.hue = std::clamp(hue, 0.0, 360.0);
  changed();
}

MarkerPlace ColorDialogView::marker() const {
  return markerPlace(working_, square_.get_allocated_width(), square_.get_allocated_height());
}

// Must follow every change of working_; without it the slider, the text and the drawings would
// keep the former colour.
void ColorDialogView::changed() {
  settingHue_ = true;
  hue_.set_value(working_.hue);
  settingHue_ = false;
  hex_.set_text(hexFromColor(argbFromHsv(working_)));
  square_.queue_draw();
  swatch_.queue_draw();
}

bool ColorDialogView::drawSquare(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double width = square_.get_allocated_width();
  const double height = square_.get_allocated_height();
  // Nothing can be drawn before the square has been given a size.
  if (width < 1 || height < 1) return false;
  roundedRectangle(cr, width, height, 14);
  // The clip keeps the gradients inside the rounded corners. It is undone before the outline and
  // the marker, which may reach past the shape, and it uses up the path, so the rectangle is added
  // again for the outline.
  cr->save();
  cr->clip();
  // White to the pure hue across gives saturation, and clear to black down gives value. At the
  // centre with hue 0 the first layer is (1, 0.5, 0.5) and half black over it gives (0.5, 0.25,
  // 0.25), which is saturation 0.5 and value 0.5.
  auto across = Cairo::LinearGradient::create(0, 0, width, 0);
  const ui::Rgba pure = ui::toRgba(argbFromHsv({working_.hue, 1, 1}));
  across->add_color_stop_rgb(0, 1, 1, 1);
  across->add_color_stop_rgb(1, pure.red, pure.green, pure.blue);
  cr->set_source(across);
  cr->paint();
  auto down = Cairo::LinearGradient::create(0, 0, 0, height);
  down->add_color_stop_rgba(0, 0, 0, 0, 0);
  down->add_color_stop_rgba(1, 0, 0, 0, 1);
  cr->set_source(down);
  cr->paint();
  cr->restore();
  roundedRectangle(cr, width, height, 14);
  setSource(cr, 0x334DE7FF);
  cr->set_line_width(1);
  cr->stroke();
  const MarkerPlace place = markerPlace(working_, width, height);
  const double radius = kMarkerSize / 2;
  // The place is the marker's top left corner, so the radius is added to reach its centre. This
  // first disc is the shadow, 1 px larger and 1.5 px lower than the marker.
  cr->arc(place.left + radius, place.top + radius + 1.5, radius + 1, 0, 2 * M_PI);
  cr->set_source_rgba(0, 0, 0, 0.35);
  cr->fill();
  // The 3 px white line is centred on this circle, so taking 1.5 px off the radius puts its outer
  // edge exactly on the marker's size.
  cr->arc(place.left + radius, place.top + radius, radius - 1.5, 0, 2 * M_PI);
  setSource(cr, argbFromHsv(working_));
  cr->fill_preserve();
  cr->set_source_rgb(1, 1, 1);
  cr->set_line_width(3);
  cr->stroke();
  return false;
}

bool ColorDialogView::drawSwatch(const Cairo::RefPtr<Cairo::Context>& cr) {
  roundedRectangle(cr, swatch_.get_allocated_width(), swatch_.get_allocated_height(), 14);
  setSource(cr, argbFromHsv(working_));
  cr->fill_preserve();
  cr->set_source_rgba(1, 1, 1, 0.6);
  cr->set_line_width(1.5);
  cr->stroke();
  return false;
}

qtk::Future<std::optional<std::string>> pickColor(Gtk::Overlay& host, const std::string& colorText,
                                                  const std::string& label) {
  // The builder takes copies of both strings, so it does not depend on how long the caller's
  // references last.
  return ui::showQuatrimaDialog<std::string>(host, [colorText, label](std::shared_ptr<ui::DialogRoute<std::string>> route) {
    auto* view = Gtk::make_managed<ColorDialogView>(
        colorText, label, [route](std::string chosen) { route->pop(std::move(chosen)); }, [route] { route->pop(); });
    view->show();
    return view;
  });
}

}  // namespace quatrima::profile
