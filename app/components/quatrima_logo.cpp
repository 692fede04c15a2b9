/*
 * Shows the app's mark, either a still image or a looping loader, with an optional wordmark below
 * it. The constructor reads and decodes the asset and fixes the size request; for a loader,
 * nextFrame then stores a frame, asks for a redraw and sets a timer for its own next call. Drawing
 * uses just the stored image, so when nothing could be decoded the rest is still drawn.
 */
#include "app/components/quatrima_logo.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <cairomm/context.h>
#include <gdkmm/general.h>
#include <pangomm/layout.h>

#include "app/components/theme.h"

namespace quatrima::ui {
namespace {

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lower bound on a frame's delay, so a frame with a zero duration cannot make the timer spin.
constexpr std::chrono::milliseconds kShortestLoaderFrame{20};

}  // namespace

// Maps each colour channel so that 7, 9, 19 becomes pure black and 255 stays 255. Red 131 gives
// 124 * 255 / 248, so 127; values below the black point clamp to 0. Alpha is left alone, and rows
// are stepped by the stride because they may be padded.
void stretchToSplashBlack(GdkPixbuf* pixbuf) {
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  constexpr int k[3] = {7, 9, 19};
  for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x) {
      guchar* p = pixels + y * stride + x * channels;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<guchar>(std::clamp((p[c] - k[c]) * 255 / (255 - k[c]), 0, 255));
    }
  }
}

QuatrimaLogo::QuatrimaLogo(LogoOptions options, const std::filesystem::path& assetsFolder) : options_(options) {
  const auto bytes = readFile(assetsFolder / (options.animated ? "quatrima_loader.gif" : "quatrima_logo.png"));
  if (options.animated) {
    if (AnimationRef animation = decodeGif(bytes)) {
      frames_ = animationFrames(std::move(animation));
      nextFrame();
    }
  } else {
    image_ = decodeStill(bytes);
  }
  // Growth of the wordmark at its own font size. If 32 is scaled to 48, the factor is 1.5 and the
  // full-size wordmark reserves 58 * 1.5 = 87 px below the circle.
  const double scale = currentTextScaler().scale(options.compact ? 22 : 32) / (options.compact ? 22 : 32);
  const int wordmark = options.markOnly ? 0 : static_cast<int>((options.compact ? 8 + 30 : 14 + 44) * scale);
  set_size_request(static_cast<int>(std::max(circleSize(), options.markOnly ? 0.0 : 220.0 * scale)),
                   static_cast<int>(circleSize()) + wordmark);
}

// Needs frames_ to be set. Each call arms one timer for the next, so the chain ends after a
// single-frame image and also when decoding throws.
void QuatrimaLogo::nextFrame() {
  try {
    Frame frame = frames_->nextFrame();
    if (options_.splash && frame.image) stretchToSplashBlack(frame.image.get());
    image_ = frame.image;
    queue_draw();
    if (!frames_->multiFrame()) return;
    const auto delay = std::max<std::chrono::milliseconds>(std::chrono::duration_cast<std::chrono::milliseconds>(frame.duration),
                                                           kShortestLoaderFrame);
    ticker_ = qtk::Timer::oneShot(delay, [this] { nextFrame(); });
  } catch (const std::exception&) {
    // A damaged loader frame keeps the last good one on screen.
  }
}

bool QuatrimaLogo::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double width = get_allocated_width();
  const double size = circleSize();
  const double left = (width - size) / 2;
  cr->save();
  cr->arc(left + size / 2, size / 2, size / 2, 0, 2 * M_PI);
  if (options_.splash) {
    cr->set_source_rgb(0, 0, 0);
    cr->fill_preserve();
    cr->clip();
  } else {
    // Drops the arc. Cairo's restore does not bring back an earlier path, so the circle would
    // otherwise be filled together with the text.
    cr->begin_new_path();
  }
  if (image_) {
    // Contain: the whole image inside the circle's box.
    const double w = gdk_pixbuf_get_width(image_.get());
    const double h = gdk_pixbuf_get_height(image_.get());
    // In a 100 px box, a 200 by 100 image is scaled by 0.5 to 100 by 50 and starts 25 px down.
    const double scale = std::min(size / w, size / h);
    cr->translate(left + (size - w * scale) / 2, (size - h * scale) / 2);
    cr->scale(scale, scale);
    gdk_cairo_set_source_pixbuf(cr->cobj(), image_.get(), 0, 0);
    cr->paint();
  }
  // Ends the clip and the image scale, which must not reach the wordmark.
  cr->restore();
  if (options_.markOnly) return true;

  auto layout = create_pango_layout("QUATRIMA");
  Pango::FontDescription font("Roboto, DejaVu Sans");
  font.set_weight(Pango::WEIGHT_HEAVY);
  // An absolute size ignores the screen's DPI, so only the text scaler enlarges the wordmark.
  font.set_absolute_size(currentTextScaler().scale(options_.compact ? 22 : 32) * PANGO_SCALE);
  layout->set_font_description(font);
  Pango::AttrList attributes;
  auto spacing = Pango::Attribute::create_attr_letter_spacing((options_.compact ? 3 : 5) * PANGO_SCALE);
  attributes.insert(spacing);
  layout->set_attributes(attributes);
  int textWidth = 0;
  int textHeight = 0;
  layout->get_pixel_size(textWidth, textHeight);
  const double x = (width - textWidth) / 2;
  const double y = size + (options_.compact ? 8 : 14);
  // Spans exactly the measured text, so the end colours fall on the first and last letters at any
  // size.
  auto gradient = Cairo::LinearGradient::create(x, 0, x + textWidth, 0);
  gradient->add_color_stop_rgb(0, 0x55 / 255.0, 0xE7 / 255.0, 1.0);
  gradient->add_color_stop_rgb(0.5, 0xF2 / 255.0, 0xF7 / 255.0, 1.0);
  gradient->add_color_stop_rgb(1, 0x8B / 255.0, 0x5C / 255.0, 1.0);
  cr->move_to(x, y);
  // Adds the glyph outlines as a path, which lets the fill below colour them with the gradient.
  layout->add_to_cairo_context(cr);
  cr->set_source(gradient);
  cr->fill();
  return true;
}

}  // namespace quatrima::ui
