// The area of the screen a native web view shows in: an empty box as large as its parent allows
// that, after every frame it is drawn in, keeps the runner's view placed exactly over itself
// (in the coordinates of the window's content), or hidden. It never disposes the handle.
#pragma once

#include <gtkmm/drawingarea.h>

#include <memory>

#include "app/services/web_view/linux_music_webview.h"

namespace quatrima::ui {

class LinuxMusicBrowser : public Gtk::DrawingArea {
 public:
  LinuxMusicBrowser(std::shared_ptr<LinuxMusicWebview> webview, bool visible);
  ~LinuxMusicBrowser() override;

  // Hiding takes effect at once; showing waits for the next frame's measure.
  void setWebVisible(bool visible);
  bool webVisible() const { return visible_; }
  // The rectangle last measured (empty at 0, 0 until the first frame).
  const WebViewRect& lastRect() const { return rect_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_unmap() override;

 private:
  void scheduleSync();
  void sync();
  void place(bool visible);

  std::shared_ptr<LinuxMusicWebview> webview_;
  bool visible_;
  bool syncPending_ = false;
  WebViewRect rect_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quatrima::ui
