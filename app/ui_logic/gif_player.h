// One shared player per distinct GIF (by bytes identity) and decode size: decodes the frames
// once for every view that shows them, plays at most about 15 frames a second, drops up to six
// frames a tick to keep pace with faster GIFs, and runs no timer while nobody wants motion,
// the window is hidden, or the motion mode is `never`. Loop thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "app/ui_logic/data_url_image_cache.h"
#include "app/ui_logic/image_decoder.h"
#include "toolkit/async/change_notifier.h"
#include "toolkit/async/future.h"
#include "toolkit/async/timer.h"

namespace quatrima::ui {

class GifPlayer : public qtk::ChangeNotifier, public std::enable_shared_from_this<GifPlayer> {
 public:
  static constexpr std::chrono::microseconds kMinTick{66'666};
  static constexpr int kMaxSkippedFrames = 6;

  // Produces the frame source of a GIF; fails when the data cannot be decoded.
  using FrameLoader = std::function<qtk::Future<std::shared_ptr<FrameSource>>(ImageBytesRef bytes, int decodeSize)>;

  // The player for (bytes, decodeSize), created (and its load started) when there is none; adds
  // one reference, which the caller gives back with release().
  static std::shared_ptr<GifPlayer> acquire(const ImageBytesRef& bytes, int decodeSize);
  // The last release removes the player from the shared table and disposes it.
  void release();
  // Counts one view in or out of those that want motion.
  void setAnimating(bool on);

  // The frame on show (null while loading or after a failed load).
  const PixbufRef& frame() const { return frame_; }
  bool failed() const { return failed_; }
  bool disposed() const { return disposed_; }
  bool tickPending() const { return timer_.isActive(); }
  int animatingViewers() const { return animatingViewers_; }

  // Decoding on a worker thread unless replaced (tests); null restores it.
  static void setFrameLoader(FrameLoader loader);
  // Players in the shared table.
  static std::size_t liveCount();

  GifPlayer(ImageBytesRef bytes, int decodeSize);  // use acquire()
  ~GifPlayer() override;

 private:
  static qtk::Future<void> load(std::weak_ptr<GifPlayer> weak, ImageBytesRef bytes, int decodeSize);
  bool shouldRun() const;
  void reschedule();
  void advance(std::chrono::microseconds elapsed);
  void show(const PixbufRef& image);
  void fail();
  void dispose();

  ImageBytesRef bytes_;
  int decodeSize_;
  int references_ = 0;
  int animatingViewers_ = 0;
  std::shared_ptr<FrameSource> source_;
  PixbufRef frame_;
  bool failed_ = false;
  bool disposed_ = false;
  bool busy_ = false;
  qtk::Timer timer_;
  std::chrono::microseconds frameDuration_ = kMinTick;
  qtk::Subscription pausedListener_;
  qtk::Subscription modeListener_;
};

}  // namespace quatrima::ui
