/*
 * Measures its text once per change and then draws it in one of two ways, still or moving,
 * depending on whether a timer is running. The constructor and setText() record the text width;
 * restart() compares it with the allocated width and starts or cancels the timer. on_draw() only
 * asks whether the timer is active, so that timer is the single record of the current mode. The
 * position of the moving text comes from the time since the cycle started and not from a count of
 * frames, so late or dropped frames do not slow it.
 */
#include "app/components/activity_scrolling_label.h"

#include <cairomm/context.h>
#include <gtkmm/settings.h>
#include <pangomm/layout.h>

#include "app/components/theme.h"
#include "app/ui_logic/kit_geometry.h"
#include "toolkit/async/scheduler.h"

namespace quatrima::ui {
namespace {

constexpr std::chrono::milliseconds kFrame{33};

bool animationsEnabled() {
  bool enabled = true;
  // Without a default settings object, `enabled` keeps its initial true.
  if (auto settings = Gtk::Settings::get_default()) settings->get_property("gtk-enable-animations", enabled);
  return enabled;
}

}  // namespace

ActivityScrollingLabel::ActivityScrollingLabel(std::string text) : text_(std::move(text)) {
  get_style_context()->add_class("q-activity-badge");
  set_hexpand(true);
  int width = 0;
  int height = 0;
  layout()->get_pixel_size(width, height);
  textWidth_ = width;
  // A minimum width of 1 lets the parent make the label narrower than its text; requesting the
  // text width would leave nothing to scroll.
  set_size_request(1, height);
}

void ActivityScrollingLabel::setText(std::string text) {
  // An unchanged text must not reach restart(), or a repeated update would throw the movement back
  // to its start.
  if (text == text_) return;
  text_ = std::move(text);
  int width = 0;
  int height = 0;
  layout()->get_pixel_size(width, height);
  textWidth_ = width;
  set_size_request(1, height);
  restart();
}

// Each call builds a new layout, so the width and ellipsis that on_draw() sets never distort a
// later measurement.
Glib::RefPtr<Pango::Layout> ActivityScrollingLabel::layout() const {
  auto layout = const_cast<ActivityScrollingLabel*>(this)->create_pango_layout(text_);
  Pango::FontDescription font("Roboto, DejaVu Sans");
  // Pango takes absolute sizes in 1/1024 of a pixel: a scaled size of 12 becomes 12288.
  font.set_absolute_size(currentTextScaler().scale(12) * PANGO_SCALE);
  layout->set_font_description(font);
  return layout;
}

void ActivityScrollingLabel::on_size_allocate(Gtk::Allocation& allocation) {
  // The base call stores the new allocation, which restart() reads back through
  // get_allocated_width().
  Gtk::DrawingArea::on_size_allocate(allocation);
  if (allocation.get_width() != measuredFor_) restart();
}

void ActivityScrollingLabel::restart() {
  measuredFor_ = get_allocated_width();
  // A new label or width starts the cycle afresh.
  cycleStart_ = qtk::Scheduler::current().now();
  // GTK reports a width of 1 before the first real allocation; excluding it avoids a timer for a
  // label not yet laid out. The animation setting is read only here, so a change to it takes
  // effect at the next new text or width.
  if (textWidth_ > measuredFor_ && measuredFor_ > 1 && animationsEnabled()) {
    if (!ticker_.isActive()) ticker_ = qtk::Timer::periodic(kFrame, [this] { queue_draw(); });
  } else {
    ticker_.cancel();
  }
  queue_draw();
}

bool ActivityScrollingLabel::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  auto text = layout();
  Gdk::RGBA color = get_style_context()->get_color(get_state_flags());
  cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha());
  if (!ticker_.isActive()) {
    text->set_width(get_allocated_width() * PANGO_SCALE);
    text->set_ellipsize(Pango::ELLIPSIZE_END);
    cr->move_to(0, 0);
    text->show_in_cairo_context(cr);
    return true;
  }
  const auto cycle = marqueeCycle(textWidth_);
  const auto elapsed = qtk::Scheduler::current().now() - cycleStart_;
  // The remainder keeps t from 0 up to, but not including, 1. With a cycle count of 5000 and 12000
  // ms elapsed, 2000 remain and t is 0.4.
  const double t = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() % cycle.count()) /
                   static_cast<double>(cycle.count());
  const double shift = marqueeOffset(textWidth_, t);
  cr->rectangle(0, 0, get_allocated_width(), get_allocated_height());
  cr->clip();
  // With a 200 px text and a 28 px gap the copies start at 0 and 228. After a shift of 228 they
  // are at -228 and 0, which looks the same as the start, so the jump back is invisible.
  for (double x : {-shift, -shift + textWidth_ + kMarqueeGap}) {
    cr->move_to(x, 0);
    text->show_in_cairo_context(cr);
  }
  return true;
}

}  // namespace quatrima::ui
