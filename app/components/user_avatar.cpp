/*
 * Shows a person's picture in a circle, or a letter on a gradient when there is none to show. A
 * changed source goes through rebuild(), which raises generation_, resolves the source and then
 * either shows the bytes at hand or starts loadProfile(). Both ways end in showBytes(), which owns
 * the one AvatarImage and replaces it, while on_draw() only reads the resulting state. A load that
 * finishes late checks the alive token and its generation before it touches the widget.
 */
#include "app/components/user_avatar.h"

#include <cairomm/context.h>
#include <gdkmm/general.h>
#include <pangomm/layout.h>

#include "app/components/theme.h"
#include "app/services/profile_avatar_cache/profile_avatar_cache.h"
#include "app/ui_logic/avatar_source.h"
#include "app/ui_logic/color_text.h"
#include "app/ui_logic/fallback_letter.h"
#include "app/ui_logic/kit_geometry.h"

namespace quatrima::ui {
namespace {

constexpr Argb kViolet = 0xFF8B5CFF;

}  // namespace

UserAvatar::UserAvatar(UserAvatarData data, ProfileImageLoader loadProfileImage)
    : data_(std::move(data)), loadProfileImage_(std::move(loadProfileImage)) {
  if (!loadProfileImage_) {
    loadProfileImage_ = [](const std::string& path) { return ProfileAvatarCache::instance().load(path); };
  }
  add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
  // The hover state is stored as well as passed on, because showBytes() hands it to a player
  // created later. Returning false lets the crossing event go on to other handlers.
  signal_enter_notify_event().connect([this](GdkEventCrossing*) {
    hovered_ = true;
    if (image_) image_->setHovered(true);
    return false;
  });
  signal_leave_notify_event().connect([this](GdkEventCrossing*) {
    hovered_ = false;
    if (image_) image_->setHovered(false);
    return false;
  });
  // Motion only while the avatar is on screen.
  signal_map().connect([this] {
    if (image_) image_->setTickerEnabled(true);
  });
  signal_unmap().connect([this] {
    if (image_) image_->setTickerEnabled(false);
  });
  // A different screen density needs another decode size.
  property_scale_factor().signal_changed().connect([this] { rebuild(); });
  rebuild();
}

// A waiting loadProfile() holds its own reference to this flag, so it can still read false after
// the widget's members are gone.
UserAvatar::~UserAvatar() { *alive_ = false; }

void UserAvatar::update(UserAvatarData data) {
  // Name and colour are not compared: on_draw() reads them from data_ each time, so a change there
  // needs only a redraw.
  const bool sameSource = data.avatarImage == data_.avatarImage && data.size == data_.size;
  data_ = std::move(data);
  // A stored image not had yet is asked for again: the cache answers from memory, joins the
  // running download, or tries once more after a failure or a sign-in.
  if (sameSource && (bytes_ || loading_ || !ProfileAvatarCache::accepts(data_.avatarImage))) {
    queue_draw();
    return;
  }
  rebuild();
}

void UserAvatar::rebuild() {
  set_size_request(static_cast<int>(data_.size), static_cast<int>(data_.size));
  decodeSize_ = avatarDecodeSize(get_scale_factor(), data_.size);
  // Makes every load still waiting stale. If one began as generation 4 and this sets 5, its result
  // is dropped when it arrives.
  const std::uint64_t generation = ++generation_;
  // A stale load returns before it clears this flag, so it is cleared here.
  loading_ = false;
  const AvatarSource source = resolveAvatarSource(data_.avatarImage, DataUrlImageCache::instance());
  if (source.bytes) {
    showBytes(source.bytes);
  } else {
    // Drops the former picture at once, so it does not stand for the new source; until the load
    // delivers, image_ is null and the letter shows.
    showBytes(nullptr);
    if (!source.profilePath.empty() && loadProfileImage_) loadProfile(source.profilePath, generation);
  }
  queue_draw();
}

void UserAvatar::showBytes(const ImageBytesRef& bytes) {
  // Same array at the same size: keep the player and frame as they are.
  if (bytes == bytes_ && image_ && bytes) return;
  bytes_ = bytes;
  image_.reset();
  if (!bytes) return;
  image_ = std::make_unique<AvatarImage>(bytes, decodeSize_, [this] { queue_draw(); });
  // The map and enter signals report only changes, so a player created between them must be given
  // the present state.
  image_->setTickerEnabled(get_mapped());
  image_->setHovered(hovered_);
}

// The path is taken by value because the coroutine can outlive the caller's local source; the copy
// lives in its frame.
qtk::Future<void> UserAvatar::loadProfile(std::string path, std::uint64_t generation) {
  auto alive = alive_;
  auto loading = loadProfileImage_(path);
  ImageBytesRef bytes;
  if (loading.isReady()) {
    // A memory hit shows in this very build, so a recycled row never flashes its letter.
    bytes = loading.hasError() ? nullptr : loading.get();
  } else {
    // While this is set, update() with the same source only redraws instead of starting a second
    // load.
    loading_ = true;
    bytes = co_await loading;
    // The token is tested first: once the widget is destroyed, generation_ may not be read.
    if (!*alive || generation != generation_) co_return;
    loading_ = false;
  }
  if (!bytes) co_return;
  showBytes(bytes);
  queue_draw();
}

bool UserAvatar::showsImage() const { return image_ && image_->image() && !image_->failed(); }

std::string UserAvatar::fallbackLetter() const { return avatarFallbackLetter(data_.name); }

bool UserAvatar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double size = data_.size;
  // Centres the circle in a larger allocation: 60 pixels of width for size 40 give x = 10.
  const double x = (get_allocated_width() - size) / 2;
  const double y = (get_allocated_height() - size) / 2;
  cr->arc(x + size / 2, y + size / 2, size / 2, 0, 2 * M_PI);
  cr->clip();
  auto gradient = Cairo::LinearGradient::create(x, 0, x + size, 0);
  const Rgba from = toRgba(_color(data_.avatarColor));
  const Rgba to = toRgba(kViolet);
  gradient->add_color_stop_rgb(0, from.red, from.green, from.blue);
  gradient->add_color_stop_rgb(1, to.red, to.green, to.blue);
  cr->set_source(gradient);
  cr->paint();

  if (showsImage()) {
    const PixbufRef& image = image_->image();
    const double w = gdk_pixbuf_get_width(image.get());
    const double h = gdk_pixbuf_get_height(image.get());
    // The larger ratio leaves no gap. A 200x100 picture at size 40 takes max(0.2, 0.4) = 0.4 and
    // becomes 80x40; it starts 20 pixels left of the circle, and the clip cuts both sides.
    const double scale = std::max(size / w, size / h);  // cover
    cr->translate(x + (size - w * scale) / 2, y + (size - h * scale) / 2);
    cr->scale(scale, scale);
    gdk_cairo_set_source_pixbuf(cr->cobj(), image.get(), 0, 0);
    cr->paint();
    return true;
  }
  // Still loading a picture: the gradient alone; no picture or a broken one: the letter.
  if (image_ && !image_->failed()) return true;
  auto layout = create_pango_layout(fallbackLetter());
  Pango::FontDescription font("Roboto, DejaVu Sans");
  font.set_weight(Pango::WEIGHT_HEAVY);
  // Pango wants absolute sizes in its own units, hence PANGO_SCALE. Size 40 gives 15.2 pixels
  // before the text scaler.
  font.set_absolute_size(currentTextScaler().scale(0.38 * size) * PANGO_SCALE);
  layout->set_font_description(font);
  int textWidth = 0;
  int textHeight = 0;
  layout->get_pixel_size(textWidth, textHeight);
  cr->set_source_rgb(0, 0, 0);
  cr->move_to(x + (size - textWidth) / 2, y + (size - textHeight) / 2);
  layout->show_in_cairo_context(cr);
  return true;
}

}  // namespace quatrima::ui
