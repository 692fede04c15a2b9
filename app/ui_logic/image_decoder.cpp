/*
 * Feeds image bytes through gdk-pixbuf and hands back reference-counted results. Both decoders
 * share one route: runLoader matches the leading bytes to a format, checks the header, then writes
 * the data in chunks while onSizePrepared refuses or rescales through a LoaderRun. The decoders
 * then take their own reference before the loader is dropped. A decoded animation goes on into
 * AnimationFrames, where advance moves the clock and image draws, so advance has to come first.
 * The run counter is the only state shared between calls.
 */
#include "app/ui_logic/image_decoder.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <stdexcept>

#include "app/ui_logic/kit_geometry.h"

namespace quatrima::ui {
namespace {

// Small writes let us stop right after the header announced its size.
constexpr size_t kWriteChunk = 4096;

// What one runLoader call and its size callback pass each other: the rule goes in, the refusal
// comes out.
struct LoaderRun {
  const SizeRule* rule = nullptr;
  bool refused = false;
};

std::atomic<std::uint64_t> loaderRunCount{0};

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* run = static_cast<LoaderRun*>(data);
  // The header was read before the loader got the bytes; this is the loader's own reading,
  // which must agree.
  if (width < 1 || height < 1 ||
      !withinImageLimits(ImageSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)})) {
    // A signal handler cannot make the write in progress fail, so the refusal is left in this flag
    // and the write loop stops at its next check.
    run->refused = true;
    return;
  }
  if (run->rule != nullptr && *run->rule) {
    const auto [targetWidth, targetHeight] = (*run->rule)(width, height);
    // A target side below 1, or a target equal to the header's size, sets nothing: a rule giving
    // (0, 0) decodes unscaled.
    if (targetWidth >= 1 && targetHeight >= 1 && (targetWidth != width || targetHeight != height)) {
      gdk_pixbuf_loader_set_size(loader, targetWidth, targetHeight);
    }
  }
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
  // As `onlyFormat`, unknown means that every recognised format will do.
  if (format == ImageFormat::unknown || (onlyFormat != ImageFormat::unknown && format != onlyFormat)) return nullptr;
  if (!headerAcceptable(bytes, format)) return nullptr;
  // No loader for the format on this system (WebP needs webp-pixbuf-loader): refused.
  LoaderPtr loader(gdk_pixbuf_loader_new_with_type(loaderType(format), nullptr));
  if (!loader) return nullptr;
  // Relaxed is enough, as the count orders no other memory. It grows once per loader, not per
  // chunk.
  loaderRunCount.fetch_add(1, std::memory_order_relaxed);
  LoaderRun run{rule, false};
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &run);
  bool ok = true;
  // 10,000 bytes go in as 4096, 4096 and 1808; a failed or refused chunk ends the loop early.
  for (size_t offset = 0; offset < bytes.size() && ok && !run.refused; offset += kWriteChunk) {
    const size_t length = std::min(kWriteChunk, bytes.size() - offset);
    ok = gdk_pixbuf_loader_write(loader.get(), bytes.data() + offset, length, nullptr);
  }
  // Close always, so the loader releases what it holds; its verdict counts only when the data
  // went in whole.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  // The handler points at `run` on this stack frame while the returned loader lives on, so it must
  // go before the return.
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

  std::int64_t canvasPixels() const override {
    return static_cast<std::int64_t>(gdk_pixbuf_animation_get_width(animation_.get())) *
           gdk_pixbuf_animation_get_height(animation_.get());
  }

  // The first call only places the iterator at the clock's start. With a first frame of 100 ms it
  // returns 100,000 µs with the clock at 1 s, and the second call moves the clock to 1.1 s. A
  // delay of -1 clears multiFrame_ for good and returns -1000 µs; later calls then leave clock and
  // iterator where they are.
  std::chrono::microseconds advance() override {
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
    return std::chrono::milliseconds(delay);
  }

  PixbufRef image(int decodeSize) override {
    if (iterator_ == nullptr) throw std::logic_error("no frame moved to yet");
    // Draws the frames since the last one asked for onto the animation's canvas.
    GdkPixbuf* canvas = gdk_pixbuf_animation_iter_get_pixbuf(iterator_);
    if (canvas == nullptr) throw std::runtime_error("animation frame missing");
    // The iterator keeps the canvas and may draw later frames over it, so callers get a copy even
    // when the size stays the same.
    return copyAtDecodeSize(canvas, decodeSize);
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
  // A shared_ptr built with a deleter runs it for a null pointer too, hence the check.
  return PixbufRef(pixbuf, [](GdkPixbuf* p) {
    if (p != nullptr) g_object_unref(p);
  });
}

PixbufRef decodeStill(std::span<const std::uint8_t> bytes, const SizeRule& rule) {
  LoaderPtr loader = runLoader(bytes, &rule, ImageFormat::unknown);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  // The loader only lends its pixbuf and is destroyed on return, so the result needs a reference
  // of its own.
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

PixbufRef copyAtDecodeSize(GdkPixbuf* frame, int decodeSize) {
  const int width = gdk_pixbuf_get_width(frame);
  const int height = gdk_pixbuf_get_height(frame);
  const auto [targetWidth, targetHeight] = shorterSideTarget(width, height, decodeSize);
  GdkPixbuf* copy = targetWidth == width && targetHeight == height
                        ? gdk_pixbuf_copy(frame)
                        : gdk_pixbuf_scale_simple(frame, targetWidth, targetHeight, GDK_INTERP_BILINEAR);
  // Throwing here keeps a null image from being wrapped and passed on as a frame.
  if (copy == nullptr) throw std::bad_alloc();
  return adoptPixbuf(copy);
}

Frame FrameSource::nextFrame() {
  // A statement of its own, because image() throws until advance() has run once and must draw the
  // frame just moved to.
  const std::chrono::microseconds duration = advance();
  return Frame{image(0), duration};
}

std::uint64_t loaderRuns() { return loaderRunCount.load(std::memory_order_relaxed); }

}  // namespace quatrima::ui
