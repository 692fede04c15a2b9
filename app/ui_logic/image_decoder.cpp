#include "app/ui_logic/image_decoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "app/ui_logic/kit_geometry.h"

namespace quatrima::ui {
namespace {

// Small writes let us stop right after the header announced its size.
constexpr size_t kWriteChunk = 4096;

struct LoaderRun {
  const SizeRule* rule = nullptr;
  bool refused = false;
};

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* run = static_cast<LoaderRun*>(data);
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide ||
      static_cast<std::int64_t>(width) * height > kMaxImagePixels) {
    run->refused = true;
    return;
  }
  if (run->rule != nullptr && *run->rule) {
    const auto [targetWidth, targetHeight] = (*run->rule)(width, height);
    if (targetWidth >= 1 && targetHeight >= 1 && (targetWidth != width || targetHeight != height)) {
      gdk_pixbuf_loader_set_size(loader, targetWidth, targetHeight);
    }
  }
}

bool withinLimits(std::uint32_t width, std::uint32_t height) {
  return width <= static_cast<std::uint32_t>(kMaxImageSide) && height <= static_cast<std::uint32_t>(kMaxImageSide) &&
         static_cast<std::int64_t>(width) * height <= kMaxImagePixels;
}

std::uint32_t bigEndian32(std::span<const std::uint8_t> b, size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

std::uint32_t littleEndian16(std::span<const std::uint8_t> b, size_t at) { return b[at] | (std::uint32_t{b[at + 1]} << 8); }

// Skips a run of GIF data sub-blocks starting at `pos`; the position after the terminator, or
// past the end when the data stops first.
size_t skipGifSubBlocks(std::span<const std::uint8_t> b, size_t pos) {
  while (pos < b.size() && b[pos] != 0) pos += b[pos] + 1u;
  return pos + 1;
}

// The GIF decoder reads everything before it reports a size and then allocates the whole
// canvas and each frame, so its sizes are checked here first: the logical screen and every
// frame within the limits, and the data complete up to the trailer.
bool gifAcceptable(std::span<const std::uint8_t> b) {
  if (b.size() < 13 || !withinLimits(littleEndian16(b, 6), littleEndian16(b, 8))) return false;
  size_t pos = 13;
  if (b[10] & 0x80) pos += 3u << ((b[10] & 7) + 1);
  while (pos < b.size()) {
    const std::uint8_t kind = b[pos];
    if (kind == 0x3B) return true;
    if (kind == 0x21) {
      pos = skipGifSubBlocks(b, pos + 2);
    } else if (kind == 0x2C) {
      if (pos + 10 > b.size() || !withinLimits(littleEndian16(b, pos + 5), littleEndian16(b, pos + 7))) return false;
      const std::uint8_t packed = b[pos + 9];
      pos += 10;
      if (packed & 0x80) pos += 3u << ((packed & 7) + 1);
      pos = skipGifSubBlocks(b, pos + 1);  // after the LZW code size
    } else {
      return false;
    }
  }
  return false;  // no trailer: truncated
}

// Checks the decoders do not make themselves: the size in the header (where the decoder would
// allocate before telling us) and that the data is not cut short (decoders show what arrived
// of a truncated file as if it were whole).
bool containerAcceptable(std::span<const std::uint8_t> b, ImageFormat format) {
  switch (format) {
    case ImageFormat::png: {
      constexpr std::string_view iend("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
      if (b.size() < 24 + iend.size() || !withinLimits(bigEndian32(b, 16), bigEndian32(b, 20))) return false;
      return std::memcmp(b.data() + b.size() - iend.size(), iend.data(), iend.size()) == 0;
    }
    case ImageFormat::gif:
      return gifAcceptable(b);
    case ImageFormat::jpeg: {
      // The end-of-image marker, allowing for padding some writers append.
      const size_t from = b.size() > 4096 ? b.size() - 4096 : 0;
      for (size_t i = b.size() - 1; i > from; --i) {
        if (b[i - 1] == 0xFF && b[i] == 0xD9) return true;
      }
      return false;
    }
    case ImageFormat::webp:
      // RIFF states the length of what follows its first 8 bytes.
      return b.size() >= 12 && b.size() >= 8 + static_cast<size_t>(b[4] | (b[5] << 8) | (b[6] << 16) | (std::uint32_t{b[7]} << 24));
    case ImageFormat::unknown:
      break;
  }
  return false;
}

const char* loaderType(ImageFormat format) {
  switch (format) {
    case ImageFormat::png: return "png";
    case ImageFormat::jpeg: return "jpeg";
    case ImageFormat::gif: return "gif";
    case ImageFormat::webp: return "webp";
    case ImageFormat::unknown: break;
  }
  return nullptr;
}

struct LoaderDeleter {
  void operator()(GdkPixbufLoader* loader) const { g_object_unref(loader); }
};
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, LoaderDeleter>;

// A closed loader that took all of `bytes` without error, or null.
LoaderPtr runLoader(std::span<const std::uint8_t> bytes, const SizeRule* rule, ImageFormat onlyFormat) {
  const ImageFormat format = sniffImageFormat(bytes);
  if (format == ImageFormat::unknown || (onlyFormat != ImageFormat::unknown && format != onlyFormat)) return nullptr;
  if (!containerAcceptable(bytes, format)) return nullptr;
  // No loader for the format on this system (WebP needs webp-pixbuf-loader): refused.
  LoaderPtr loader(gdk_pixbuf_loader_new_with_type(loaderType(format), nullptr));
  if (!loader) return nullptr;
  LoaderRun run{rule, false};
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &run);
  bool ok = true;
  for (size_t offset = 0; offset < bytes.size() && ok && !run.refused; offset += kWriteChunk) {
    const size_t length = std::min(kWriteChunk, bytes.size() - offset);
    ok = gdk_pixbuf_loader_write(loader.get(), bytes.data() + offset, length, nullptr);
  }
  // Close always, so the loader releases what it holds; its verdict counts only when the data
  // went in whole.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  g_signal_handlers_disconnect_by_data(loader.get(), &run);
  if (!ok || run.refused || !closed) return nullptr;
  return loader;
}

class AnimationFrames final : public FrameSource {
 public:
  explicit AnimationFrames(AnimationRef animation) : animation_(std::move(animation)) {
    multiFrame_ = !gdk_pixbuf_animation_is_static_image(animation_.get());
  }
  ~AnimationFrames() override {
    if (iterator_ != nullptr) g_object_unref(iterator_);
  }

  bool multiFrame() const override { return multiFrame_; }

  Frame nextFrame() override {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (iterator_ == nullptr) {
      iterator_ = gdk_pixbuf_animation_get_iter(animation_.get(), &clock_);
    } else {
      const int delay = gdk_pixbuf_animation_iter_get_delay_time(iterator_);
      if (delay >= 0) {
        // The animation's own clock moves by exactly the shown frame's time, so each call
        // lands on the next frame whatever the wall clock did.
        g_time_val_add(&clock_, static_cast<glong>(delay) * 1000);
        gdk_pixbuf_animation_iter_advance(iterator_, &clock_);
      }
    }
    const int delay = gdk_pixbuf_animation_iter_get_delay_time(iterator_);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (delay < 0) multiFrame_ = false;
    GdkPixbuf* shown = gdk_pixbuf_animation_iter_get_pixbuf(iterator_);
    if (shown == nullptr) throw std::runtime_error("animation frame missing");
    return Frame{adoptPixbuf(gdk_pixbuf_copy(shown)), std::chrono::milliseconds(delay)};
  }

 private:
  AnimationRef animation_;
  GdkPixbufAnimationIter* iterator_ = nullptr;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GTimeVal clock_{1, 0};
  G_GNUC_END_IGNORE_DEPRECATIONS
  bool multiFrame_ = false;
};

}  // namespace

PixbufRef adoptPixbuf(GdkPixbuf* pixbuf) {
  return PixbufRef(pixbuf, [](GdkPixbuf* p) {
    if (p != nullptr) g_object_unref(p);
  });
}

ImageFormat sniffImageFormat(std::span<const std::uint8_t> bytes) {
  auto startsWith = [&bytes](size_t offset, std::string_view magic) {
    return bytes.size() >= offset + magic.size() && std::memcmp(bytes.data() + offset, magic.data(), magic.size()) == 0;
  };
  if (startsWith(0, "\x89PNG\r\n\x1a\n")) return ImageFormat::png;
  if (startsWith(0, "\xFF\xD8\xFF")) return ImageFormat::jpeg;
  if (startsWith(0, "GIF87a") || startsWith(0, "GIF89a")) return ImageFormat::gif;
  if (startsWith(0, "RIFF") && startsWith(8, "WEBP")) return ImageFormat::webp;
  return ImageFormat::unknown;
}

PixbufRef decodeStill(std::span<const std::uint8_t> bytes, const SizeRule& rule) {
  LoaderPtr loader = runLoader(bytes, &rule, ImageFormat::unknown);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  return pixbuf != nullptr ? adoptPixbuf(GDK_PIXBUF(g_object_ref(pixbuf))) : nullptr;
}

AnimationRef decodeGif(std::span<const std::uint8_t> bytes) {
  LoaderPtr loader = runLoader(bytes, nullptr, ImageFormat::gif);
  if (!loader) return nullptr;
  GdkPixbufAnimation* animation = gdk_pixbuf_loader_get_animation(loader.get());
  if (animation == nullptr) return nullptr;
  return AnimationRef(GDK_PIXBUF_ANIMATION(g_object_ref(animation)), [](GdkPixbufAnimation* a) { g_object_unref(a); });
}

std::shared_ptr<FrameSource> animationFrames(AnimationRef animation) {
  return std::make_shared<AnimationFrames>(std::move(animation));
}

PixbufRef fitToDecodeSize(const PixbufRef& frame, int decodeSize) {
  if (!frame) return frame;
  const int width = gdk_pixbuf_get_width(frame.get());
  const int height = gdk_pixbuf_get_height(frame.get());
  const auto [targetWidth, targetHeight] = shorterSideTarget(width, height, decodeSize);
  if (targetWidth == width && targetHeight == height) return frame;
  return adoptPixbuf(gdk_pixbuf_scale_simple(frame.get(), targetWidth, targetHeight, GDK_INTERP_BILINEAR));
}

}  // namespace quatrima::ui
