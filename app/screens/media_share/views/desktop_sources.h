// The screens and windows that can be shared, with thumbnails: the desktop capturer the screen
// source dialog lists. On X11 the monitors of the display and the viewable top-level windows
// (their ids are the capture's source ids); a rescan reports what was added, removed or shows
// a new picture.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gdkmm/pixbuf.h>

#include "app/screens/media_share/logic/screen_source_choice.h"
#include "toolkit/async/future.h"

namespace quatrima {

struct DesktopSource {
  CaptureSourceEntry entry;
  CaptureSourceType type = CaptureSourceType::Screen;
  Glib::RefPtr<Gdk::Pixbuf> thumbnail;  // none when it could not be read
};

class DesktopSources {
 public:
  virtual ~DesktopSources() = default;

  // The sources of `type`, thumbnails at most `width` x `height`; fails with a readable reason.
  virtual qtk::Future<std::vector<DesktopSource>> list(CaptureSourceType type, int width, int height) = 0;
  // Looks again; the differences to the last listing of `type` arrive as events.
  virtual void rescan(CaptureSourceType type) = 0;

  std::function<void(const DesktopSource&)> onAdded;
  std::function<void(const std::string& id)> onRemoved;
  std::function<void(const DesktopSource&)> onThumbnailChanged;
};

// The X display's monitors and windows; on another display it lists nothing.
std::unique_ptr<DesktopSources> makeX11DesktopSources();

}  // namespace quatrima
