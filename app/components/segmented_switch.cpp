/*
 * Draws a row of equal buttons over a sliding pill. A click only reports its index; the highlight
 * moves when the owner calls setSelectedIndex(), which restyles the buttons and starts the motion.
 * Each step of the motion stores its progress and redraws the pill, which asks the switch for its
 * position through pillLeft() and pillWidth(). The position is thus worked out from `pillFrom_`,
 * `selected_` and `pillProgress_` rather than stored.
 */
#include "app/components/segmented_switch.h"

#include <cairomm/context.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "app/components/png_theme_icon.h"
#include "app/components/theme.h"
#include "app/ui_logic/kit_geometry.h"

namespace quatrima::ui {
namespace {

constexpr std::chrono::milliseconds kPillMotion{180};

void roundedRectangle(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
  // The radius is held to half the shorter side so that the corner arcs cannot overlap: 14 on a 40
  // by 20 box becomes 10.
  r = std::min({r, w / 2, h / 2});
  // Keeps cairo from drawing a line from an earlier point to the first arc; the straight sides
  // come from cairo joining one arc to the next.
  cr->begin_new_sub_path();
  cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
  cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
  cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
  cr->arc(x + r, y + r, r, M_PI, 1.5 * M_PI);
  cr->close_path();
}

}  // namespace

// Covers the whole width of the switch and paints only the pill's part of it, so moving the pill
// needs a redraw but no layout.
class QuatrimaSegmentedSwitch::Pill : public Gtk::DrawingArea {
 public:
  explicit Pill(QuatrimaSegmentedSwitch& owner) : owner_(owner) {}

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const bool electric = ElectricTrialTheme::active(*this);
    const double width = owner_.pillWidth();
    const double left = owner_.pillLeft();
    const double height = get_allocated_height();
    std::vector<Argb> colors = electric ? std::vector<Argb>{0xFF12304E, 0xFF1B3E64} : owner_.gradient_;
    // Guards the division below as well: with no colours, `colors.size() - 1` would wrap around.
    if (colors.empty()) colors = {0xFF12304E};
    // Spans the pill, not the widget, so the colours travel along with it.
    auto gradient = Cairo::LinearGradient::create(left, 0, left + width, 0);
    for (size_t i = 0; i < colors.size(); ++i) {
      const Rgba c = toRgba(colors[i]);
      // Stops are spread evenly: three colours land at 0, 0.5 and 1. A single colour is put at 0,
      // which avoids dividing by zero.
      gradient->add_color_stop_rgba(colors.size() == 1 ? 0.0 : static_cast<double>(i) / (colors.size() - 1), c.red,
                                    c.green, c.blue, c.alpha);
    }
    roundedRectangle(cr, left, 0, width, height, electric ? 9 : 14);
    cr->set_source(gradient);
    cr->fill();
    return true;
  }

 private:
  QuatrimaSegmentedSwitch& owner_;
};

QuatrimaSegmentedSwitch::QuatrimaSegmentedSwitch(std::vector<QuatrimaTab> tabs, int selectedIndex,
                                                 std::function<void(int)> onChanged, double height,
                                                 std::vector<Argb> gradient)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), tabs_(std::move(tabs)), selected_(selectedIndex),
      onChanged_(std::move(onChanged)), gradient_(std::move(gradient)), pillFrom_(selectedIndex),
      pill_(std::make_unique<Pill>(*this)) {
  get_style_context()->add_class("q-segmented");
  set_size_request(-1, static_cast<int>(height));
  // Equal widths are what lets pillLeft() multiply an index by one pill width.
  segments_.set_homogeneous(true);
  for (size_t i = 0; i < tabs_.size(); ++i) {
    auto button = std::make_unique<Gtk::Button>();
    button->set_relief(Gtk::RELIEF_NONE);
    button->get_style_context()->add_class("q-segment");
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 7);
    content->set_halign(Gtk::ALIGN_CENTER);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    showPngThemeIcon(*icon, tabs_[i].icon, 17);
    auto* label = Gtk::make_managed<Gtk::Label>(tabs_[i].label);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->set_single_line_mode(true);
    content->pack_start(*icon, false, false);
    content->pack_start(*label, false, true);
    button->add(*content);
    // Nothing is selected here, so an owner that ignores the call leaves the highlight where it
    // was.
    button->signal_clicked().connect([this, i] {
      if (onChanged_) onChanged_(static_cast<int>(i));
    });
    segments_.pack_start(*button, true, true);
    buttons_.push_back(std::move(button));
  }
  // The pill is the overlay's base child and the buttons lie above it, so labels are drawn over
  // the pill and clicks reach the buttons.
  stack_.add(*pill_);
  stack_.add_overlay(segments_);
  pack_start(stack_, true, true);
  restyleSegments();
  show_all();
}

// Defined here because the header only declares Pill, and destroying `pill_` needs the full type.
QuatrimaSegmentedSwitch::~QuatrimaSegmentedSwitch() = default;

double QuatrimaSegmentedSwitch::pillWidth() const {
  return segmentedSwitchGeometry(stack_.get_allocated_width(), static_cast<int>(tabs_.size())).pillWidth;
}

// The position is counted in segments and may be fractional. Going from 0 to 2 with the eased
// progress at 0.5 gives 1, so the left edge is one pill width in.
double QuatrimaSegmentedSwitch::pillLeft() const {
  const double at = pillFrom_ + (selected_ - pillFrom_) * easeOutCubic(pillProgress_);
  return at * pillWidth();
}

void QuatrimaSegmentedSwitch::setSelectedIndex(int index) {
  if (index == selected_) return;
  // Start from where the pill stands now, even in the middle of a motion.
  pillFrom_ = pillLeft() / std::max(pillWidth(), 1.0);
  selected_ = index;
  restyleSegments();
  motion_.start(kPillMotion, [this](double t) {
    pillProgress_ = t;
    pill_->queue_draw();
  });
}

// An index outside the tabs matches no button and leaves all of them unselected.
void QuatrimaSegmentedSwitch::restyleSegments() {
  for (size_t i = 0; i < buttons_.size(); ++i) {
    auto style = buttons_[i]->get_style_context();
    if (static_cast<int>(i) == selected_) {
      style->add_class("q-selected");
    } else {
      style->remove_class("q-selected");
    }
  }
}

}  // namespace quatrima::ui
