// The layer of one web music player over the app: it fills the window and slides its player
// in from below when the session's overlay is shown and out again when hidden (340 ms,
// ease-out cubic in, ease-in cubic out, to 1.06 of its own height below its rest). While not
// shown it lets every pointer event through to the layers below. It follows its session only
// while the main window is visible (MusicRenderingGate) and catches up when it shows again.
#pragma once

#include <gtkmm/bin.h>

#include <chrono>
#include <memory>

#include "app/components/kit_animation.h"
#include "app/shell/music_session.h"

namespace quatrima {

class AnimatedMusicOverlay : public Gtk::Bin {
 public:
  static constexpr std::chrono::milliseconds kSlide{340};
  static constexpr double kHiddenOffset = 1.06;

  // `child` is the player's overlay view (managed by the caller or by gtkmm).
  AnimatedMusicOverlay(std::shared_ptr<MusicSession> session, Gtk::Widget& child);
  ~AnimatedMusicOverlay() override;

  // Where the child sits now, as a fraction of its height below its rest: 0 shown, 1.06 hidden.
  double offset() const { return offset_; }
  // The slide's target: entered after the first frame and the session's overlay visible.
  bool shown() const { return shown_; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_parent_changed(Gtk::Widget* previous) override;

 private:
  void sync();
  void placeChild();
  void applyPassThrough();

  std::shared_ptr<MusicSession> session_;
  qtk::Subscription sessionListener_;
  qtk::Subscription gateListener_;
  bool entered_ = false;
  bool shown_ = false;
  double offset_ = kHiddenOffset;
  ui::KitAnimation slide_;
};

}  // namespace quatrima
