// One shared player per distinct GIF (by bytes identity) and decode size: decodes the frames
// once for every view that shows them, plays at most about 15 frames a second, drops up to six
// frames a tick to keep pace with faster GIFs, and runs no timer while nobody wants motion,
// the window is hidden, or the motion mode is `never`. Loop thread only.
//
// The pixel work never runs on the loop: the GIF is decoded, and each frame drawn onto the
// canvas and brought to the decode size, in worker jobs (one at a time per player), so a GIF as
// large as the limits allow costs the loop no more than taking a ready frame.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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
  // Dropped frames are still drawn onto the canvas (the frames after them draw over what they
  // left), so a tick drops only as many as this many canvas pixels cover: a GIF with a canvas
  // of millions of pixels moves a frame a tick instead of drawing several nobody sees.
  static constexpr std::int64_t kCanvasPixelsPerTick = 4096 * 4096;

  // Produces the frame source of a GIF; fails when the data cannot be decoded.
  using FrameLoader = std::function<qtk::Future<std::shared_ptr<FrameSource>>(ImageBytesRef bytes, int decodeSize)>;

  // A frame made ready by a frame job: at the decode size, with its own display time.
  struct ReadyFrame {
    PixbufRef image;
    std::chrono::microseconds duration{0};
    bool moreFrames = false;  // the source has frames after this one
  };
  using FrameJob = std::function<ReadyFrame()>;
  // Runs a frame job away from the loop and delivers its result (or error) on the loop.
  using FrameJobRunner = std::function<qtk::Future<ReadyFrame>(FrameJob job)>;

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
  // Frame jobs on a worker thread unless replaced (tests run them at once or hold them back);
  // null restores it.
  static void setFrameJobRunner(FrameJobRunner runner);
  // The work of one tick, on whatever thread runs it: the next frame, then up to
  // kMaxSkippedFrames more (fewer on a large canvas) while their display times add up to less
  // than `elapsed`; only the last one is brought to the decode size.
  static ReadyFrame frameAfter(FrameSource& source, std::chrono::microseconds elapsed, int decodeSize);
  // Players in the shared table.
  static std::size_t liveCount();

  GifPlayer(ImageBytesRef bytes, int decodeSize);  // use acquire()
  ~GifPlayer() override;

 private:
  static qtk::Future<void> load(std::weak_ptr<GifPlayer> weak, ImageBytesRef bytes, int decodeSize);
  // Makes the frame `elapsed` after the one on show ready on a worker, then shows it. The
  // result counts only while the player still plays the source it came from.
  static qtk::Future<void> makeNextFrame(std::weak_ptr<GifPlayer> weak, std::chrono::microseconds elapsed);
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
  // Handed to one frame job at a time; the loop never reads it while a job runs.
  std::shared_ptr<FrameSource> source_;
  bool moreFrames_ = false;
  PixbufRef frame_;
  bool failed_ = false;
  bool disposed_ = false;
  bool busy_ = false;  // a frame job runs
  qtk::Timer timer_;
  std::chrono::microseconds frameDuration_ = kMinTick;
  qtk::Subscription pausedListener_;
  qtk::Subscription modeListener_;
};

}  // namespace quatrima::ui
