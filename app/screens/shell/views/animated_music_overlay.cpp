#include "app/screens/shell/views/animated_music_overlay.h"

#include <gtkmm/overlay.h>

#include "app/ui_logic/kit_geometry.h"

namespace quatrima {

AnimatedMusicOverlay::AnimatedMusicOverlay(std::shared_ptr<MusicSession> session, Gtk::Widget& child)
    : session_(std::move(session)) {
  set_has_window(false);
  set_hexpand(true);
  set_vexpand(true);
  add(child);
  sessionListener_ = session_->listen([this] {
    // While the window is hidden the player's frequent changes cost nothing here.
    if (MusicRenderingGate::windowVisible().value()) sync();
  });
  gateListener_ = MusicRenderingGate::windowVisible().listen([this] {
    if (MusicRenderingGate::windowVisible().value()) sync();
  });
  // One frame after the layer appears the player slides in.
  add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    entered_ = true;
    sync();
    return false;
  });
}

AnimatedMusicOverlay::~AnimatedMusicOverlay() = default;

void AnimatedMusicOverlay::sync() {
  const bool shown = entered_ && session_->visible();
  if (shown == shown_) return;
  shown_ = shown;
  applyPassThrough();
  const double from = offset_;
  const double to = shown ? 0.0 : kHiddenOffset;
  slide_.start(kSlide, [this, from, to, shown](double t) {
    const double eased = shown ? ui::easeOutCubic(t) : ui::easeInCubic(t);
    offset_ = from + (to - from) * eased;
    placeChild();
  });
}

void AnimatedMusicOverlay::applyPassThrough() {
  if (auto* overlay = dynamic_cast<Gtk::Overlay*>(get_parent())) overlay->set_overlay_pass_through(*this, !shown_);
}

void AnimatedMusicOverlay::on_parent_changed(Gtk::Widget* previous) {
  Gtk::Bin::on_parent_changed(previous);
  applyPassThrough();
}

void AnimatedMusicOverlay::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  placeChild();
}

void AnimatedMusicOverlay::placeChild() {
  Gtk::Widget* child = get_child();
  if (child == nullptr || !child->get_visible()) return;
  Gtk::Allocation area = get_allocation();
  // Below its rest by a fraction of its own height, so at 1.06 nothing of it shows.
  area.set_y(area.get_y() + static_cast<int>(ui::nearest(offset_ * area.get_height())));
  child->size_allocate(area);
  queue_draw();
}

}  // namespace quatrima
