#include "app/screens/shell/views/progress_ring.h"

#include <cmath>

#include "app/components/theme.h"
#include "toolkit/async/scheduler.h"

namespace quatrima {
namespace {

constexpr std::chrono::milliseconds kFrame{16};
constexpr double kMinSweep = 0.06;  // of a turn
constexpr double kMaxSweep = 0.72;

}  // namespace

ProgressRing::ProgressRing(int diameter, double strokeWidth, ui::Argb color)
    : diameter_(diameter), strokeWidth_(strokeWidth), color_(color) {
  set_size_request(diameter, diameter);
}

ProgressRing::~ProgressRing() { ticker_.cancel(); }

void ProgressRing::on_map() {
  Gtk::DrawingArea::on_map();
  startedAt_ = qtk::Scheduler::current().now();
  ticker_ = qtk::Timer::periodic(kFrame, [this] { queue_draw(); });
}

void ProgressRing::on_unmap() {
  ticker_.cancel();
  Gtk::DrawingArea::on_unmap();
}

bool ProgressRing::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double elapsed = std::chrono::duration<double>(qtk::Scheduler::current().now() - startedAt_).count();
  const double cycle = std::chrono::duration<double>(kCycle).count();
  const double phase = std::fmod(elapsed / cycle, 1.0);
  // The arc grows in the first half of a cycle and shrinks in the second, while the whole ring
  // turns a little more than once per cycle, so the tail never stands still.
  const double grow = 0.5 - 0.5 * std::cos(phase * 2 * M_PI);
  const double sweep = (kMinSweep + (kMaxSweep - kMinSweep) * grow) * 2 * M_PI;
  const double start = (elapsed / cycle) * 1.25 * 2 * M_PI - M_PI / 2;

  const double size = std::min(get_allocated_width(), get_allocated_height());
  const double radius = (size - strokeWidth_) / 2;
  cr->set_line_width(strokeWidth_);
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  ui::setSourceArgb(cr, color_);
  cr->arc(get_allocated_width() / 2.0, get_allocated_height() / 2.0, radius, start, start + sweep);
  cr->stroke();
  return true;
}

}  // namespace quatrima
