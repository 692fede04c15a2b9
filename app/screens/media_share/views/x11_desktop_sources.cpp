/*
 * Lists the X11 monitors or top-level windows as shareable sources, each with an id, a name and a
 * thumbnail scaled to the size asked for. Both list and rescan take their data from read, and they
 * share a record of the ids last seen for each source type. A call to list replaces that record
 * and returns everything, while rescan compares a fresh read with it and reports the differences
 * through the callbacks. For that reason list comes first: without it rescan would report every
 * source as added.
 */
#include <gdk/gdkx.h>
#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <map>

#include "app/screens/media_share/views/desktop_sources.h"
#include "app/services/media/screen_source_id.h"

namespace quatrima {
namespace {

// Windows smaller than this are tool tips, docks and the like, not worth sharing.
constexpr int kSmallestWindow = 64;

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older name XFetchName gives; the result is
// empty when the window has neither, and read then leaves the window out.
std::string windowName(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string name;
  // The length is counted in 32-bit units, so 1024 reads at most 4096 bytes. A property of another
  // type than UTF8_STRING succeeds with a count of 0, which is why the count is tested too.
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && count > 0) {
    name.assign(reinterpret_cast<const char*>(data), count);
  }
  // Xlib can return a buffer even for an empty property, so it is freed whatever the count was.
  if (data != nullptr) XFree(data);
  if (name.empty()) {
    char* legacy = nullptr;
    if (XFetchName(display, window, &legacy) != 0 && legacy != nullptr) name = legacy;
    if (legacy != nullptr) XFree(legacy);
  }
  return name;
}

// A picture of the rectangle of `window`, scaled to fit `width` x `height`.
Glib::RefPtr<Gdk::Pixbuf> thumbnailOf(GdkWindow* window, int x, int y, int w, int h, int width, int height) {
  if (window == nullptr || w <= 0 || h <= 0) return {};
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, x, y, w, h);
  if (shot == nullptr) return {};
  // The smaller ratio keeps the proportions inside the box: 1920 x 1080 into 520 x 320 gives
  // min(0.271, 0.296), so about 520 x 292. Small sources are enlarged, and the floor of 1 below
  // keeps a very thin one from scaling to zero.
  const double scale = std::min(static_cast<double>(width) / w, static_cast<double>(height) / h);
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(shot, std::max(1, static_cast<int>(w * scale)),
                                              std::max(1, static_cast<int>(h * scale)), GDK_INTERP_BILINEAR);
  g_object_unref(shot);
  // The wrapper takes over the reference to the scaled picture, so it is not released here.
  return scaled != nullptr ? Glib::wrap(scaled) : Glib::RefPtr<Gdk::Pixbuf>();
}

class X11DesktopSources final : public DesktopSources {
 public:
  qtk::Future<std::vector<DesktopSource>> list(CaptureSourceType type, int width, int height) override {
    // The size is kept because rescan takes none and makes its thumbnails at the size of the last
    // list call.
    width_ = width;
    height_ = height;
    std::vector<DesktopSource> sources;
    try {
      sources = read(type);
    } catch (const std::exception&) {
      // A failed read leaves the record of known sources as it was.
      return qtk::Future<std::vector<DesktopSource>>::failed(std::current_exception());
    }
    auto& known = known_[type];
    known.clear();
    for (const DesktopSource& source : sources) known[source.entry.id] = source.entry.name;
    return qtk::Future<std::vector<DesktopSource>>::ready(std::move(sources));
  }

  void rescan(CaptureSourceType type) override {
    std::vector<DesktopSource> now;
    try {
      now = read(type);
    } catch (const std::exception&) {
      // Leaving before the comparison keeps a failed read from looking as if every source had
      // gone.
      return;
    }
    auto& known = known_[type];
    std::map<std::string, std::string> seen;
    for (const DesktopSource& source : now) {
      seen[source.entry.id] = source.entry.name;
      // Only the id decides: a window whose title changed is still known and goes to
      // onThumbnailChanged with its new name.
      const bool isNew = known.count(source.entry.id) == 0;
      if (isNew && onAdded) onAdded(source);
      if (!isNew && onThumbnailChanged) onThumbnailChanged(source);
    }
    for (const auto& [id, name] : known) {
      if (seen.count(id) == 0 && onRemoved) onRemoved(id);
    }
    // Replaced last, since both loops above need the earlier record.
    known = std::move(seen);
  }

 private:
  std::vector<DesktopSource> read(CaptureSourceType type) const {
    GdkDisplay* display = gdk_display_get_default();
    // The Xlib calls below need a real X11 display, and GDK may be running on another backend. The
    // exception becomes a failed future in list and a silent return in rescan.
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) throw std::runtime_error("X ekranı yok");
    GdkWindow* root = gdk_get_default_root_window();
    std::vector<DesktopSource> sources;
    if (type == CaptureSourceType::Screen) {
      const int monitors = gdk_display_get_n_monitors(display);
      for (int i = 0; i < monitors; ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        // Built from the monitor's rectangle, not from its index; only the shown name counts, from
        // 1.
        media::ScreenSourceId id{media::ScreenSourceId::Type::Monitor, area.x, area.y, area.width, area.height, 0};
        sources.push_back({{id.text(), "Ekran " + std::to_string(i + 1)},
                           type,
                           thumbnailOf(root, area.x, area.y, area.width, area.height, width_, height_)});
      }
      return sources;
    }
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    Window rootWindow = gdk_x11_window_get_xid(root);
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(xdisplay, rootWindow, &rootReturn, &parent, &children, &count) == 0) throw std::runtime_error("pencereler okunamadı");
    // Top to bottom: the list comes bottom first.
    for (unsigned int i = count; i-- > 0;) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(xdisplay, children[i], &attributes) == 0) continue;
      // Unmapped windows have nothing to show, and override-redirect ones are pop-ups such as
      // menus that bypass the window manager. A side of exactly 64 still passes.
      if (attributes.map_state != IsViewable || attributes.override_redirect || attributes.width < kSmallestWindow ||
          attributes.height < kSmallestWindow) {
        continue;
      }
      const std::string name = windowName(xdisplay, children[i]);
      if (name.empty()) continue;
      // This may be null; thumbnailOf then gives an empty picture and the window is still listed.
      GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, children[i]);
      media::ScreenSourceId id{media::ScreenSourceId::Type::Window, 0, 0, 0, 0, children[i]};
      sources.push_back({{id.text(), name}, type,
                         thumbnailOf(foreign, 0, 0, attributes.width, attributes.height, width_, height_)});
      if (foreign != nullptr) g_object_unref(foreign);
    }
    if (children != nullptr) XFree(children);
    return sources;
  }

  int width_ = 520;
  int height_ = 320;
  std::map<CaptureSourceType, std::map<std::string, std::string>> known_;
};

}  // namespace

std::unique_ptr<DesktopSources> makeX11DesktopSources() { return std::make_unique<X11DesktopSources>(); }

}  // namespace quatrima
