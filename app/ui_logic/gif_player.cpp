#include "app/ui_logic/gif_player.h"

#include <map>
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
  // decoder has no scaled decoding; frames are brought to the decode size as they are shown.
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

std::size_t GifPlayer::liveCount() {
  std::size_t count = 0;
  for (const auto& entry : players()) count += entry.second.size();
  return count;
}

qtk::Future<void> GifPlayer::load(std::weak_ptr<GifPlayer> weak, ImageBytesRef bytes, int decodeSize) {
  std::shared_ptr<FrameSource> source;
  bool loaded = true;
  try {
    auto loading = frameLoader()(bytes, decodeSize);
    source = co_await loading;
  } catch (const std::exception&) {
    loaded = false;
  }
  auto self = weak.lock();
  if (!self || self->disposed_) co_return;
  if (!loaded || !source) {
    self->fail();
    co_return;
  }
  try {
    Frame first = source->nextFrame();
    self->source_ = std::move(source);
    self->frameDuration_ = first.duration;
    self->show(first.image);
  } catch (const std::exception&) {
    self->fail();
    co_return;
  }
  self->reschedule();
}

bool GifPlayer::shouldRun() const {
  return animatingViewers_ > 0 && !AvatarAnimationGate::paused().value() &&
         AvatarAnimationGate::mode().value() != AvatarMotionMode::never;
}

void GifPlayer::reschedule() {
  if (disposed_) return;
  if (source_ && source_->multiFrame() && shouldRun()) {
    if (timer_.isActive() || busy_) return;
    const std::chrono::microseconds delay = std::max(frameDuration_, kMinTick);
    timer_ = qtk::Timer::oneShot(std::chrono::ceil<qtk::Duration>(delay), [this, delay] { advance(delay); });
  } else {
    timer_.cancel();
  }
}

void GifPlayer::advance(std::chrono::microseconds elapsed) {
  if (!source_ || busy_ || disposed_ || !shouldRun()) return;
  // Listeners of show() may drop the last outside handle on this player.
  auto self = shared_from_this();
  busy_ = true;
  try {
    Frame next = source_->nextFrame();
    std::chrono::microseconds total = next.duration;
    int skipped = 0;
    while (total < elapsed && skipped < kMaxSkippedFrames && !disposed_ && source_->multiFrame()) {
      next = source_->nextFrame();
      total += next.duration;
      ++skipped;
    }
    if (!disposed_) {
      frameDuration_ = std::max(next.duration, std::chrono::microseconds(1));
      show(next.image);
    }
  } catch (const std::exception&) {
    // A frame that fails to decode is skipped; the next tick tries again.
  }
  busy_ = false;
  reschedule();
}

void GifPlayer::show(const PixbufRef& image) {
  // Views hold their own reference on the frame they draw, so the previous one goes away only
  // when the last view has replaced it.
  frame_ = fitToDecodeSize(image, decodeSize_);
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
  source_.reset();
  frame_.reset();
}

}  // namespace quatrima::ui
