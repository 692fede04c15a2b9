/*
 * Layers a drawing area with the wallpaper under the chat content and clips both to a rounded
 * frame. A new path, from the wallpaper service or from a direct call, passes through
 * setWallpaperPath(), which numbers the request and hands the file to a worker. When the decode
 * returns, load() stores the picture only if its request is still the latest, and the backdrop
 * redraws from picture_.
 */
#include "app/components/chat_background.h"

#include <fstream>
#include <iterator>

#include <cairomm/context.h>
#include <gdkmm/general.h>

#include "app/components/theme.h"
#include "app/services/chat_wallpaper/chat_wallpaper.h"
#include "app/ui_logic/kit_geometry.h"
#include "toolkit/async/run_on_worker.h"

namespace quatrima::ui {
namespace {

constexpr int kWallpaperBox = 1600;
// An alpha of 0x88 is 136 of 255, so the layer covers the picture at about 53 %.
constexpr Argb kDimming = 0x88070913;
constexpr double kRadius = 16;
// A wallpaper file larger than this is not read at all.
constexpr std::uintmax_t kMaxWallpaperFile = 64ull * 1024 * 1024;

// Leaves the closed path on the context for the caller to clip with.
void roundedPane(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
  // Half the width or height caps the radius, so opposite corners cannot overlap: a pane 20 px
  // high gets a radius of 10.
  const double r = std::min({kRadius, w / 2, h / 2});
  cr->begin_new_sub_path();
  cr->arc(w - r, r, r, -M_PI / 2, 0);
  cr->arc(w - r, h - r, r, 0, M_PI / 2);
  cr->arc(r, h - r, r, M_PI / 2, M_PI);
  cr->arc(r, r, r, M_PI, 1.5 * M_PI);
  cr->close_path();
}

}  // namespace

// Draws the picture and the dimming under the child.
class ChatBackground::Backdrop : public Gtk::DrawingArea {
 public:
  explicit Backdrop(ChatBackground& owner) : owner_(owner) {}

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    if (!owner_.picture_) return true;
    const double w = get_allocated_width();
    const double h = get_allocated_height();
    roundedPane(cr, w, h);
    cr->clip();
    const double pw = gdk_pixbuf_get_width(owner_.picture_.get());
    const double ph = gdk_pixbuf_get_height(owner_.picture_.get());
    // The larger ratio fills both directions and the excess is cut off evenly. An 800 x 600 pane
    // with a 1600 x 900 picture gives max(0.5, 0.667), so the picture is drawn about 1067 x 600
    // and starts at x = -133.
    const double scale = std::max(w / pw, h / ph);  // cover
    cr->save();
    cr->translate((w - pw * scale) / 2, (h - ph * scale) / 2);
    cr->scale(scale, scale);
    gdk_cairo_set_source_pixbuf(cr->cobj(), owner_.picture_.get(), 0, 0);
    cr->paint();
    cr->restore();
    setSourceArgb(cr, kDimming);
    cr->paint();
    return true;
  }

 private:
  ChatBackground& owner_;
};

ChatBackground::ChatBackground(Gtk::Widget& child, ChatWallpaper& wallpaper) : backdrop_(std::make_unique<Backdrop>(*this)) {
  add(*backdrop_);
  add_overlay(child);
  show_all();
  // The device's wallpaper choice: read once when first shown, followed from then on.
  wallpaperSubscription_ = wallpaper.listen([this, &wallpaper] { setWallpaperPath(wallpaper.value().value_or(std::filesystem::path())); });
  // A choice that is already loaded is applied directly, without waiting for the listener to
  // report a change.
  if (wallpaper.value()) setWallpaperPath(*wallpaper.value());
  signal_map().connect([&wallpaper] {
    auto loading = wallpaper.load();
    loading.then([](const qtk::Future<void>&) {});  // a choice that cannot be read leaves the default
  });
}

ChatBackground::~ChatBackground() { *alive_ = false; }

void ChatBackground::setWallpaperPath(const std::filesystem::path& path) {
  if (path == path_) return;
  path_ = path;
  // Clearing the path takes a number too, so a decode still running cannot bring back a wallpaper
  // that was just removed.
  const std::uint64_t generation = ++generation_;
  if (path.empty()) {
    picture_.reset();
    queue_draw();
    return;
  }
  load(path, generation);
}

qtk::Future<void> ChatBackground::load(std::filesystem::path path, std::uint64_t generation) {
  auto alive = alive_;
  auto decoding = qtk::runOnWorker([path]() -> PixbufRef {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // A null result still reaches load(), where it replaces the old picture with none.
    if (error || size > kMaxWallpaperFile) return nullptr;
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return decodeStill(bytes, [](int w, int h) { return fitWithinBox(w, h, kWallpaperBox); });
  });
  PixbufRef picture = co_await decoding;
  // alive is tested first because generation_ belongs to the object that may be gone. If path A
  // was request 1 and B is request 2, a late A finds 1 != 2 and is dropped.
  if (!*alive || generation != generation_) co_return;
  picture_ = std::move(picture);
  backdrop_->queue_draw();
}

bool ChatBackground::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The whole pane, content included, stays inside the rounded frame.
  roundedPane(cr, get_allocated_width(), get_allocated_height());
  cr->clip();
  return Gtk::Overlay::on_draw(cr);
}

}  // namespace quatrima::ui
