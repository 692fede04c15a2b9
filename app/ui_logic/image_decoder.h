// Decoding of images that come from other users (avatars, wallpapers) with gdk-pixbuf.
//
// The decoder is chosen by the data's first bytes, never by a name or a declared type, and only
// PNG, JPEG, WebP and GIF are accepted. The target size is set from the header before any pixel
// is decoded, and headers that promise a huge image are refused, so a small file cannot make
// us allocate gigabytes. Safe to call on a worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace quatrima::ui {

using PixbufRef = std::shared_ptr<GdkPixbuf>;
using AnimationRef = std::shared_ptr<GdkPixbufAnimation>;

// Takes over one reference (null stays null).
PixbufRef adoptPixbuf(GdkPixbuf* pixbuf);

enum class ImageFormat { unknown, png, jpeg, gif, webp };

ImageFormat sniffImageFormat(std::span<const std::uint8_t> bytes);

// Headers beyond these are refused before decoding.
inline constexpr int kMaxImageSide = 16384;
inline constexpr std::int64_t kMaxImagePixels = 40'000'000;

// The target size for an image of the given header size.
using SizeRule = std::function<std::pair<int, int>(int width, int height)>;

// The first frame at the size `rule` gives (the header's size without a rule); null for
// unknown formats, refused headers and data the decoder rejects.
PixbufRef decodeStill(std::span<const std::uint8_t> bytes, const SizeRule& rule = {});

// Every frame of a GIF at its own size (the GIF decoder does not scale); null as above.
AnimationRef decodeGif(std::span<const std::uint8_t> bytes);

// One frame of a moving image and how long it stands; a negative duration means it is the
// last one and stands for good.
struct Frame {
  PixbufRef image;
  std::chrono::microseconds duration{0};
};

// The frames of a decoded image, one after the other, looping as the image says.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // More than one frame left to show.
  virtual bool multiFrame() const = 0;
  // The first call gives the first frame, each later one the next. May throw.
  virtual Frame nextFrame() = 0;
};

// Frames of a gdk-pixbuf animation on its own clock (not wall time), copied out so that a
// frame stays valid after the next one is taken.
std::shared_ptr<FrameSource> animationFrames(AnimationRef animation);

// `frame` scaled with bilinear filtering so its shorter side is `decodeSize`, when the decoder
// returned it larger; unchanged otherwise.
PixbufRef fitToDecodeSize(const PixbufRef& frame, int decodeSize);

}  // namespace quatrima::ui
