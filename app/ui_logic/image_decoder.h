// Decoding of images that come from other users (avatars, wallpapers) with gdk-pixbuf.
//
// The decoder is chosen by the data's first bytes, never by a name or a declared type, and only
// PNG, JPEG, WebP and GIF are accepted. Every size is read from the header (image_header.h) and
// a huge one refused before a loader sees a byte, and the target size is set before any pixel
// is decoded, so a small file cannot make us allocate gigabytes. Safe to call on a worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "app/ui_logic/image_header.h"

namespace quatrima::ui {

using PixbufRef = std::shared_ptr<GdkPixbuf>;
using AnimationRef = std::shared_ptr<GdkPixbufAnimation>;

// Takes over one reference (null stays null).
PixbufRef adoptPixbuf(GdkPixbuf* pixbuf);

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

// The frames of a decoded image, one after the other, looping as the image says. One thread
// at a time: a player hands its source to one worker job after the other.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // More than one frame left to show.
  virtual bool multiFrame() const = 0;
  // The pixels of the canvas frames are drawn onto: what drawing one frame may cost.
  virtual std::int64_t canvasPixels() const = 0;
  // Moves on to the next frame (the first call: to the first one) and gives how long it
  // stands. Cheap: no pixel is touched, so frames that are dropped cost next to nothing.
  virtual std::chrono::microseconds advance() = 0;
  // The frame moved to last, as a new image whose shorter side is `decodeSize` when the frame
  // is larger (below 1: its own size). May throw.
  virtual PixbufRef image(int decodeSize) = 0;

  // The next frame at its own size.
  Frame nextFrame();
};

// Frames of a gdk-pixbuf animation on its own clock (not wall time). The animation draws a
// frame onto its canvas only when its image is asked for; that image is then read once, into
// the decode size.
std::shared_ptr<FrameSource> animationFrames(AnimationRef animation);

// A new image of `frame` with its shorter side brought down to `decodeSize` (bilinear), or an
// unscaled copy when it is not larger.
PixbufRef copyAtDecodeSize(GdkPixbuf* frame, int decodeSize);

// How many times bytes were handed to a gdk-pixbuf loader in this process (tests and
// benchmarks show that refused headers never reach one).
std::uint64_t loaderRuns();

}  // namespace quatrima::ui
