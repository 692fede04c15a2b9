/*
 * Each draw posts at most one pending sync, which measures the area against the window's content
 * and sends rectangle and visibility to the web view. Hiding, unmapping and destruction do not
 * wait for that post. All of them end in place(), which starts a placement without waiting for its
 * result.
 */
#include "app/components/linux_music_browser.h"

#include <gtkmm/window.h>

#include "toolkit/async/scheduler.h"

namespace quatrima::ui {
namespace {

// The runner's views share the coordinates of the window's content: the toplevel's one child.
Gtk::Widget* contentOf(Gtk::Widget& widget) {
  auto* window = dynamic_cast<Gtk::Window*>(widget.get_toplevel());
  return window != nullptr ? window->get_child() : nullptr;
}

// A refused placement changes nothing the user could act on; the next frame tries again.
qtk::Future<void> placeQuietly(std::shared_ptr<LinuxMusicWebview> webview, WebViewRect rect, bool visible) {
  try {
    auto placing = webview->bounds(rect, visible);
    co_await placing;
  } catch (...) {
  }
}

}  // namespace

LinuxMusicBrowser::LinuxMusicBrowser(std::shared_ptr<LinuxMusicWebview> webview, bool visible)
    : webview_(std::move(webview)), visible_(visible) {
  set_hexpand(true);
  set_vexpand(true);
}

// A posted sync may still be queued; the cleared flag makes it return before it touches members.
LinuxMusicBrowser::~LinuxMusicBrowser() {
  *alive_ = false;
  place(false);
}

void LinuxMusicBrowser::setWebVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  if (visible) {
    queue_draw();
  } else {
    sync();
  }
}

bool LinuxMusicBrowser::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const bool drawn = Gtk::DrawingArea::on_draw(cr);
  scheduleSync();
  return drawn;
}

void LinuxMusicBrowser::on_unmap() {
  // The widget still counts as mapped here, so sync() could show the view again; hide it directly.
  place(false);
  Gtk::DrawingArea::on_unmap();
}

void LinuxMusicBrowser::scheduleSync() {
  if (syncPending_) return;
  syncPending_ = true;
  qtk::Scheduler::current().post([this, alive = std::weak_ptr<bool>(alive_)] {
    const auto still = alive.lock();
    if (!still || !*still) return;
    syncPending_ = false;
    sync();
  });
}

void LinuxMusicBrowser::sync() {
  Gtk::Widget* content = contentOf(*this);
  const int width = get_allocated_width();
  const int height = get_allocated_height();
  if (visible_ && get_mapped() && content != nullptr && width > 0 && height > 0) {
    int x = 0;
    int y = 0;
    // Edges, not a size: 300 by 200 at (10, 40) becomes 10, 40, 310, 240. If translation fails,
    // the previous rectangle stays.
    if (translate_coordinates(*content, 0, 0, x, y)) rect_ = WebViewRect{double(x), double(y), double(x + width), double(y + height)};
  }
  place(visible_ && get_mapped());
}

void LinuxMusicBrowser::place(bool visible) {
  // The coroutine holds its own shared pointer and copied rectangle, so it needs nothing from this
  // widget.
  auto placing = placeQuietly(webview_, rect_, visible);
  (void)placing;
}

}  // namespace quatrima::ui
