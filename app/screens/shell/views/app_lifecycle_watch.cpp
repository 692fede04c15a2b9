/*
 * Turns GTK window signals into lifecycle changes. Whenever the widget's hierarchy changes,
 * attach() looks up the window around it and subscribes there. Each of those signals ends in
 * read(), which works out the state and passes it on only when it differs from the last.
 */
#include "app/screens/shell/views/app_lifecycle_watch.h"

namespace quatrima {

AppLifecycleWatch::AppLifecycleWatch(Gtk::Widget& inside, std::function<void(AppLifecycleState)> onChange)
    : inside_(inside), onChange_(std::move(onChange)) {
  hierarchy_ = inside_.signal_hierarchy_changed().connect([this](Gtk::Widget*) { attach(); });
  attach();
}

AppLifecycleWatch::~AppLifecycleWatch() {
  hierarchy_.disconnect();
  detach();
}

void AppLifecycleWatch::detach() {
  for (auto& connection : windowSignals_) connection.disconnect();
  windowSignals_.clear();
  window_ = nullptr;
}

void AppLifecycleWatch::attach() {
  auto* window = dynamic_cast<Gtk::Window*>(inside_.get_toplevel());
  // A move within the same window keeps the existing subscriptions.
  if (window == window_) return;
  detach();
  if (window == nullptr) return;
  window_ = window;
  // Before the window is realised there is no GdkWindow to ask, so it counts as not minimised
  // until a state event says otherwise.
  minimized_ = window->get_window() && (window->get_window()->get_state() & Gdk::WINDOW_STATE_ICONIFIED);
  windowSignals_.push_back(window->signal_map().connect([this] { read(); }));
  windowSignals_.push_back(window->signal_unmap().connect([this] { read(); }));
  windowSignals_.push_back(window->property_is_active().signal_changed().connect([this] { read(); }));
  windowSignals_.push_back(window->signal_window_state_event().connect(
      [this](GdkEventWindowState* event) {
        minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        read();
        return false;
      },
      false));
  read();
}

void AppLifecycleWatch::read() {
  if (window_ == nullptr) return;
  const AppLifecycleState now = lifecycleOfWindow(window_->get_mapped(), minimized_, window_->is_active());
  // The empty optional equals no state, so the first reading is reported.
  if (state_ == now) return;
  state_ = now;
  if (onChange_) onChange_(now);
}

}  // namespace quatrima
