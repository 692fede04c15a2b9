/*
 * Draws a ring of action buttons around an avatar and animates each button between a resting and a
 * hovered look. A crossing event reaches setHovered, which runs an animation that calls paint on
 * each step; paint records the stage, restyles the icon and label, and queues the circle, whose
 * draw handler reads that stage back. The orbit widget takes its height, button positions and
 * arrows from the shared layout functions, always with the same action count, so the arrows and
 * the buttons agree.
 */
#include "app/components/profile_action_orbit.h"

#include <algorithm>
#include <cmath>

#include <cairomm/context.h>

#include "app/components/theme.h"
#include "app/ui_logic/kit_geometry.h"

namespace quatrima::ui {
namespace {

constexpr auto kHoverMotion = std::chrono::milliseconds(160);
constexpr double kDisc = 124;
constexpr int kButtonWidth = 92;
constexpr int kButtonHeight = 76;

struct Look {
  Rgba fill;
  Rgba border;
  double borderWidth;
  Rgba icon;
  double iconSize;
  Rgba label;
  double labelPoints;
};

// Flattens a translucent colour onto an opaque one, so the result has alpha 1 and nothing behind
// the circle shows through. For the disabled fill, alpha 22/255 mixes red 42 over red 17 into
// about 19.
Rgba over(Rgba top, double alpha, Rgba under) {
  return {top.red * alpha + under.red * (1 - alpha), top.green * alpha + under.green * (1 - alpha),
          top.blue * alpha + under.blue * (1 - alpha), 1};
}

Gdk::RGBA gdkColor(Rgba colour) {
  Gdk::RGBA result;
  result.set_rgba(colour.red, colour.green, colour.blue, colour.alpha);
  return result;
}

Rgba withAlpha(Rgba colour, double alpha) { return {colour.red, colour.green, colour.blue, alpha}; }

// Gives the two end looks of a button; paint and drawCircle blend between them. The action's own
// colour counts only while the button is enabled: a disabled one has the same greys for every
// action and keeps its fill and border width on hover.
Look lookOf(bool enabled, bool hovered, Argb color) {
  const Rgba accent = toRgba(color);
  if (enabled) {
    const Rgba base = toRgba(0xFF111D33);
    return hovered ? Look{over(accent, 0.38, base), accent, 2, accent, 25, toRgba(0xFFFFFFFF), 11}
                   : Look{over(accent, 0.24, base), withAlpha(accent, 0.95), 1.5, accent, 23, toRgba(0xFFF1F7FF), 10.5};
  }
  const Rgba fill = over(toRgba(0xFF2A3954), 0x16 / 255.0, toRgba(0xFF111B2E));
  return hovered ? Look{fill, toRgba(0xFF62718A), 1.1, toRgba(0xFFB4C0D2), 25, toRgba(0xFFC1CCDC), 11}
                 : Look{fill, toRgba(0xFF42516B), 1.1, toRgba(0xFF8D9AB0), 23, toRgba(0xFF9AA7BB), 10.5};
}

// t is not clamped, so a value above 1 lands beyond b. The scale's overshoot depends on this.
double mix(double a, double b, double t) { return a + (b - a) * t; }
Rgba mix(Rgba a, Rgba b, double t) {
  return {mix(a.red, b.red, t), mix(a.green, b.green, t), mix(a.blue, b.blue, t), mix(a.alpha, b.alpha, t)};
}

void installOrbitStyles() {
  installStylesheetOnce(
      ".q-orbit-circle, .q-orbit-circle:hover, .q-orbit-circle:active { background: none; border: none; "
      "box-shadow: none; padding: 0; min-width: 0; min-height: 0; }\n"
      ".q-orbit-label { font-weight: 800; }\n");
}

}  // namespace

OrbitButton::OrbitButton(ProfileOrbitAction action) : action_(std::move(action)) {
  installOrbitStyles();
  set_size_request(kButtonWidth, kButtonHeight);
  // The whole button, label included, follows the pointer; moving onto the circle inside it is
  // no leaving.
  set_visible_window(false);
  add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
  signal_enter_notify_event().connect([this](GdkEventCrossing*) {
    setHovered(true);
    return false;
  });
  signal_leave_notify_event().connect([this](GdkEventCrossing* event) {
    if (event->detail != GDK_NOTIFY_INFERIOR) setHovered(false);
    return false;
  });
  disc_.set_size_request(54, 54);
  disc_.signal_draw().connect(sigc::mem_fun(*this, &OrbitButton::drawCircle));
  // The size given here is provisional: paint sets a pixel size, which takes precedence.
  icon_.set_from_icon_name(action_.icon, Gtk::ICON_SIZE_LARGE_TOOLBAR);
  icon_.set_halign(Gtk::ALIGN_CENTER);
  icon_.set_valign(Gtk::ALIGN_CENTER);
  face_.add(disc_);
  face_.add_overlay(icon_);
  circle_.add(face_);
  circle_.set_relief(Gtk::RELIEF_NONE);
  circle_.set_halign(Gtk::ALIGN_CENTER);
  circle_.get_style_context()->add_class("q-orbit-circle");
  circle_.set_tooltip_text(action_.label);
  circle_.set_name("orbit-" + action_.label);
  circle_.signal_clicked().connect([this] {
    if (action_.onTap) action_.onTap();
  });
  // A hand only over what can be pressed. A button draws on its parent's window; the crossing
  // comes from its own input window, which alone gets the cursor.
  circle_.signal_enter_notify_event().connect([this](GdkEventCrossing* event) {
    // The cursor stays on the window once set, so later crossings find it and skip this.
    if (enabled() && event->window != nullptr && gdk_window_get_cursor(event->window) == nullptr) {
      GdkCursor* hand = gdk_cursor_new_from_name(gdk_window_get_display(event->window), "pointer");
      gdk_window_set_cursor(event->window, hand);
      // The window holds its own reference to the cursor, so the one from the constructor call is
      // released.
      if (hand != nullptr) g_object_unref(hand);
    }
    return false;
  });
  label_.set_text(action_.label);
  label_.set_ellipsize(Pango::ELLIPSIZE_END);
  label_.set_max_width_chars(10);
  label_.set_justify(Gtk::JUSTIFY_CENTER);
  label_.get_style_context()->add_class("q-orbit-label");
  column_.pack_start(circle_, false, false);
  column_.pack_start(label_, false, false);
  add(column_);
  // Applies the resting colours and sizes before the first show; without it they would appear only
  // after a hover.
  paint({});
  show_all_children();
}

// A repeated state returns early, so it does not restart the motion. The start is the last painted
// stage rather than a fixed 0 or 1: if the pointer leaves when the circle stands at 0.4, it goes
// back from 0.4 without a jump.
void OrbitButton::setHovered(bool hovered) {
  if (hovered == hovered_) return;
  hovered_ = hovered;
  const Stage from = shown_;
  const double to = hovered ? 1 : 0;
  // The start stage is captured by value because paint overwrites shown_ on every step.
  motion_.start(kHoverMotion, [this, from, to](double t) {
    paint({mix(from.circle, to, easeOutCubic(t)), mix(from.label, to, t), mix(from.scale, to, easeOutBack(t))});
  });
}

void OrbitButton::paint(Stage stage) {
  shown_ = stage;
  const Look rest = lookOf(enabled(), false, action_.color);
  const Look high = lookOf(enabled(), true, action_.color);
  const Rgba icon = mix(rest.icon, high.icon, stage.circle);
  // Pixel sizes are whole, so the icon moves from 23 to 25 in steps: halfway it is 24.
  icon_.set_pixel_size(static_cast<int>(std::lround(mix(rest.iconSize, high.iconSize, stage.circle))));
  icon_.override_color(gdkColor(icon));
  const Rgba text = mix(rest.label, high.label, stage.label);
  label_.override_color(gdkColor(text));
  Pango::AttrList attributes;
  // Pango takes the size in 1/1024 of a point. At rest 10.5 * 1.2 gives 12.6 points, hovered 11 *
  // 1.2 gives 13.2.
  auto size = Pango::Attribute::create_attr_size(
      static_cast<int>(mix(rest.labelPoints, high.labelPoints, stage.label) * 1.2 * PANGO_SCALE));
  attributes.insert(size);
  label_.set_attributes(attributes);
  disc_.queue_draw();
}

// The radius grows from 24 towards 26.4 but is capped at half the allocation less 1. For a 54 px
// disc the cap is 26, which leaves exactly the outer half of the 2 px hover border inside the
// widget. The outer max keeps the radius from going negative in a tiny allocation.
bool OrbitButton::drawCircle(const Cairo::RefPtr<Cairo::Context>& cr) {
  const Look rest = lookOf(enabled(), false, action_.color);
  const Look high = lookOf(enabled(), true, action_.color);
  const double width = disc_.get_allocated_width();
  const double height = disc_.get_allocated_height();
  // GTK 3 has no transforms: the 1.1 scale is drawn into the circle's radius.
  const double radius = std::max(0.0, std::min({24 * mix(1, 1.1, shown_.scale), width / 2 - 1, height / 2 - 1}));
  const Rgba fill = mix(rest.fill, high.fill, shown_.circle);
  const Rgba border = mix(rest.border, high.border, shown_.circle);
  cr->arc(width / 2, height / 2, radius, 0, 2 * M_PI);
  cr->set_source_rgba(fill.red, fill.green, fill.blue, fill.alpha);
  // Keeps the path, so the border is stroked on the same circle.
  cr->fill_preserve();
  cr->set_line_width(mix(rest.borderWidth, high.borderWidth, shown_.circle));
  cr->set_source_rgba(border.red, border.green, border.blue, border.alpha);
  cr->stroke();
  return false;
}

// The count is taken before the actions are moved out one by one below, and it bounds that loop.
// The backdrop is the overlay's main child, so the avatar and the buttons added after it lie on
// top.
ProfileActionOrbit::ProfileActionOrbit(UserAvatarData avatar, std::vector<ProfileOrbitAction> actions)
    : count_(std::min(actions.size(), kOrbitMaxActions)), avatar_(std::move(avatar)) {
  set_name("profile-action-orbit");
  backdrop_.signal_draw().connect(sigc::mem_fun(*this, &ProfileActionOrbit::drawBackdrop));
  add(backdrop_);
  avatar_.set_halign(Gtk::ALIGN_CENTER);
  avatar_.set_valign(Gtk::ALIGN_CENTER);
  add_overlay(avatar_);
  for (std::size_t i = 0; i < count_; ++i) {
    buttons_.push_back(std::make_unique<OrbitButton>(std::move(actions[i])));
    add_overlay(*buttons_.back());
  }
  // Connected to run before GTK's default placement, which then handles only the children
  // placeChild declines.
  signal_get_child_position().connect(sigc::mem_fun(*this, &ProfileActionOrbit::placeChild), false);
  show_all_children();
}

// The minimum is a single button's width, so the orbit can shrink in a narrow window; the layout
// then gets the width actually allocated.
void ProfileActionOrbit::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = kButtonWidth;
  natural = static_cast<int>(kOrbitWidth);
}

void ProfileActionOrbit::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(orbitHeight(count_));
}

// Layout points are button centres. A point at (100, 80) gives an allocation at (54, 42) of 92 by
// 76. The avatar matches no button, so false leaves it to its centre alignment. The geometry is
// recomputed for each overlay child asked about and kept for geometry().
bool ProfileActionOrbit::placeChild(Gtk::Widget* child, Gdk::Rectangle& allocation) {
  geometry_ = orbitGeometry(get_allocated_width(), get_allocated_height(), count_);
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    if (child != buttons_[i].get()) continue;
    const OrbitPoint& point = geometry_.points[i];
    allocation = Gdk::Rectangle(static_cast<int>(std::lround(point.x)) - kButtonWidth / 2,
                                static_cast<int>(std::lround(point.y)) - kButtonHeight / 2, kButtonWidth, kButtonHeight);
    return true;
  }
  return false;
}

// Works in the overlay's size, which the backdrop fills as its main child. The arrows come first
// and the disc is painted over them.
bool ProfileActionOrbit::drawBackdrop(const Cairo::RefPtr<Cairo::Context>& cr) {
  const OrbitGeometry geometry = orbitGeometry(get_allocated_width(), get_allocated_height(), count_);
  const OrbitPoint c = geometry.center;
  const Rgba line = toRgba(0x9955E7FF);
  const Rgba head = toRgba(0xDD55E7FF);
  cr->set_line_width(1.65);
  for (const OrbitPoint& point : geometry.points) {
    const auto connector = orbitConnector(c, point);
    // The layout may give no connector for a point; that button is then drawn without an arrow.
    if (!connector) continue;
    cr->set_source_rgba(line.red, line.green, line.blue, line.alpha);
    cr->move_to(connector->from.x, connector->from.y);
    cr->line_to(connector->tip.x, connector->tip.y);
    cr->stroke();
    cr->set_source_rgba(head.red, head.green, head.blue, head.alpha);
    cr->move_to(connector->tip.x, connector->tip.y);
    cr->line_to(connector->left.x, connector->left.y);
    cr->line_to(connector->right.x, connector->right.y);
    cr->close_path();
    cr->fill();
  }
  // The disc: cyan to violet, a light rim, and a dark inner circle for the avatar.
  const double radius = kDisc / 2;
  // The gradient runs along the diagonal of the disc's bounding square, from top left to bottom
  // right.
  auto gradient = Cairo::LinearGradient::create(c.x - radius, c.y - radius, c.x + radius, c.y + radius);
  gradient->add_color_stop_rgba(0, 0x55 / 255.0, 0xE7 / 255.0, 1, 1);
  gradient->add_color_stop_rgba(1, 0x8B / 255.0, 0x5C / 255.0, 1, 1);
  cr->arc(c.x, c.y, radius, 0, 2 * M_PI);
  cr->set_source(gradient);
  cr->fill_preserve();
  const Rgba rim = toRgba(0xCCD8FBFF);
  cr->set_source_rgba(rim.red, rim.green, rim.blue, rim.alpha);
  cr->set_line_width(1.4);
  cr->stroke();
  const Rgba inner = toRgba(0xFF101D33);
  // The radius drops from 62 to 57, leaving a 5 px ring of the gradient around the dark circle.
  cr->arc(c.x, c.y, radius - 5, 0, 2 * M_PI);
  cr->set_source_rgba(inner.red, inner.green, inner.blue, inner.alpha);
  cr->fill();
  return false;
}

}  // namespace quatrima::ui
