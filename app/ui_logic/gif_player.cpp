#include "app/ui_logic/gif_player.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

#include "app/ui_logic/avatar_animation_gate.h"
#include "toolkit/async/run_on_worker.h"

namespace quatrima::ui {
namespace {

using SizeTable = std::map<int, std::shared_ptr<GifPlayer>>;

std::map<const ImageBytes*, SizeTable>& players() {
  static auto* table = new std::map<const ImageBytes*, SizeTable>();
  return *table;
}

qtk::Future<std::shared_ptr<FrameSource>> decodeOnWorker(ImageBytesRef bytes, int /*decodeSize*/) {
  // The bytes are shared read-only, so the worker may read them without a copy. The GIF
  // decoder has no scaled decoding; each frame job brings its frame to the decode size.
  return qtk::runOnWorker([bytes]() -> std::shared_ptr<FrameSource> {
    AnimationRef animation = decodeGif(*bytes);
    if (!animation) throw std::runtime_error("GIF could not be decoded");
    return animationFrames(std::move(animation));
  });
}

GifPlayer::FrameLoader& frameLoader() {
  static auto* loader = new GifPlayer::FrameLoader(decodeOnWorker);
  return *loader;
}

// A source holds the animation's whole canvas (160 MB at the limits): freeing that takes tens
// of milliseconds, so the loop hands its last reference to a worker.
void releaseOnWorker(std::shared_ptr<FrameSource> source) {
  if (!source) return;
  qtk::runOnWorker([source = std::move(source)]() mutable { source.reset(); });
}

qtk::Future<GifPlayer::ReadyFrame> runOnAWorker(GifPlayer::FrameJob job) { return qtk::runOnWorker(std::move(job)); }

GifPlayer::FrameJobRunner& frameJobRunner() {
  static auto* runner = new GifPlayer::FrameJobRunner(runOnAWorker);
  return *runner;
}

}  // namespace

std::shared_ptr<GifPlayer> GifPlayer::acquire(const ImageBytesRef& bytes, int decodeSize) {
  std::shared_ptr<GifPlayer>& slot = players()[bytes.get()][decodeSize];
  if (!slot) {
    slot = std::make_shared<GifPlayer>(bytes, decodeSize);
    load(slot, bytes, decodeSize);
  }
  ++slot->references_;
  return slot;
}

GifPlayer::GifPlayer(ImageBytesRef bytes, int decodeSize) : bytes_(std::move(bytes)), decodeSize_(decodeSize) {
  pausedListener_ = AvatarAnimationGate::paused().listen([this] { reschedule(); });
  modeListener_ = AvatarAnimationGate::mode().listen([this] { reschedule(); });
}

GifPlayer::~GifPlayer() { dispose(); }

void GifPlayer::release() {
  if (disposed_ || --references_ > 0) return;
  // Keep this object alive until the table entry and the disposal are done.
  auto self = shared_from_this();
  auto sizes = players().find(bytes_.get());
  if (sizes != players().end()) {
    sizes->second.erase(decodeSize_);
    if (sizes->second.empty()) players().erase(sizes);
  }
  dispose();
}

void GifPlayer::setAnimating(bool on) {
  animatingViewers_ += on ? 1 : -1;
  reschedule();
}

void GifPlayer::setFrameLoader(FrameLoader loader) { frameLoader() = loader ? std::move(loader) : decodeOnWorker; }

void GifPlayer::setFrameJobRunner(FrameJobRunner runner) {
  frameJobRunner() = runner ? std::move(runner) : runOnAWorker;
}

std::size_t GifPlayer::liveCount() {
  std::size_t count = 0;
  for (const auto& entry : players()) count += entry.second.size();
  return count;
}

qtk::Future<void> GifPlayer::load(std::weak_ptr<GifPlayer> weak, ImageBytesRef bytes, int decodeSize) {
  std::shared_ptr<FrameSource> source;
  try {
    auto loading = frameLoader()(bytes, decodeSize);
    source = co_await loading;
  } catch (const std::exception&) {
  }
  auto self = weak.lock();
  if (!self || self->disposed_) {
    releaseOnWorker(std::move(source));
    co_return;
  }
  if (!source) {
    self->fail();
    co_return;
  }
  self->source_ = std::move(source);
  self.reset();
  auto first = makeNextFrame(weak, std::chrono::microseconds(0));
  co_await first;
}

qtk::Future<void> GifPlayer::makeNextFrame(std::weak_ptr<GifPlayer> weak, std::chrono::microseconds elapsed) {
  std::shared_ptr<FrameSource> source;
  int decodeSize = 0;
  if (auto self = weak.lock()) {
    source = self->source_;
    decodeSize = self->decodeSize_;
    self->busy_ = true;
  }
  if (!source) co_return;
  // This coroutine keeps only the source's address, never the player: a player released
  // meanwhile goes away at once, and the job, holding the source's last reference then, frees
  // it on the worker.
  const FrameSource* const madeFrom = source.get();
  auto making = frameJobRunner()([source = std::move(source), elapsed, decodeSize] {
    return frameAfter(*source, elapsed, decodeSize);
  });
  std::optional<ReadyFrame> ready;
  try {
    ready = co_await making;
  } catch (const std::exception&) {
  }
  auto self = weak.lock();
  // A disposed player has let go of its source; a frame of a source it no longer plays is
  // dropped here with the job's result.
  if (!self || self->disposed_ || self->source_.get() != madeFrom) co_return;
  self->busy_ = false;
  if (ready) {
    self->moreFrames_ = ready->moreFrames;
    self->frameDuration_ = std::max(ready->duration, std::chrono::microseconds(1));
    self->show(ready->image);
  } else if (!self->frame_) {
    // Not even the first frame could be made: the load failed.
    releaseOnWorker(std::move(self->source_));
    self->fail();
    co_return;
  }
  // A frame that failed during playback is skipped; the next tick tries again.
  self->reschedule();
}

GifPlayer::ReadyFrame GifPlayer::frameAfter(FrameSource& source, std::chrono::microseconds elapsed, int decodeSize) {
  const std::int64_t affordable = kCanvasPixelsPerTick / std::max<std::int64_t>(1, source.canvasPixels()) - 1;
  const int maxSkipped = static_cast<int>(std::clamp<std::int64_t>(affordable, 0, kMaxSkippedFrames));
  std::chrono::microseconds shown = source.advance();
  std::chrono::microseconds total = shown;
  for (int skipped = 0; total < elapsed && skipped < maxSkipped && source.multiFrame(); ++skipped) {
    shown = source.advance();
    total += shown;
  }
  return ReadyFrame{source.image(decodeSize), shown, source.multiFrame()};
}

bool GifPlayer::shouldRun() const {
  return animatingViewers_ > 0 && !AvatarAnimationGate::paused().value() &&
         AvatarAnimationGate::mode().value() != AvatarMotionMode::never;
}

void GifPlayer::reschedule() {
  if (disposed_) return;
  if (source_ && moreFrames_ && shouldRun()) {
    if (timer_.isActive() || busy_) return;
    const std::chrono::microseconds delay = std::max(frameDuration_, kMinTick);
    timer_ = qtk::Timer::oneShot(std::chrono::ceil<qtk::Duration>(delay), [this, delay] { advance(delay); });
  } else {
    timer_.cancel();
  }
}

void GifPlayer::advance(std::chrono::microseconds elapsed) {
  if (!source_ || busy_ || disposed_ || !shouldRun()) return;
  makeNextFrame(weak_from_this(), elapsed);
}

void GifPlayer::show(const PixbufRef& image) {
  // Views hold their own reference on the frame they draw, so the previous one goes away only
  // when the last view has replaced it.
  frame_ = image;
  notifyListeners();
}

void GifPlayer::fail() {
  failed_ = true;
  notifyListeners();
}

void GifPlayer::dispose() {
  if (disposed_) return;
  disposed_ = true;
  timer_.cancel();
  pausedListener_.cancel();
  modeListener_.cancel();
  releaseOnWorker(std::move(source_));
  frame_.reset();
}

}  // namespace quatrima::ui
