#include "app/screens/shell/next_frame.h"

#include <chrono>
#include <memory>

#include "toolkit/async/timer.h"

namespace quatrima {
namespace {

// A frame that never comes (the window got hidden) must not hold the sequence forever.
constexpr std::chrono::milliseconds kFrameWaitLimit{250};

}  // namespace

qtk::Future<void> nextFrame(Gtk::Widget& widget) {
  qtk::Completer<void> drawn;
  widget.add_tick_callback([drawn](const Glib::RefPtr<Gdk::FrameClock>&) {
    drawn.complete();
    return false;
  });
  auto limit = std::make_shared<qtk::Timer>(qtk::Timer::oneShot(kFrameWaitLimit, [drawn] { drawn.complete(); }));
  drawn.future().then([limit](const qtk::Future<void>&) { limit->cancel(); });
  return drawn.future();
}

}  // namespace quatrima
