/*
 * Supplies an avatar's current picture from one of two sources: a shared GIF player, or a single
 * decode on a worker thread, which also serves as the fallback when the player fails. Both end by
 * storing image_ and calling onChange_. Hover, visibility and the global motion mode all meet in
 * sync(), which tells the player whether this avatar wants motion.
 */
#include "app/components/avatar_image.h"

#include "app/ui_logic/avatar_animation_gate.h"
#include "app/ui_logic/kit_geometry.h"
#include "toolkit/async/run_on_worker.h"

namespace quatrima::ui {

AvatarImage::AvatarImage(ImageBytesRef bytes, int decodeSize, std::function<void()> onChange)
    : bytes_(std::move(bytes)), decodeSize_(decodeSize), onChange_(std::move(onChange)) {
  AvatarAnimationGate::loadMode();
  modeListener_ = AvatarAnimationGate::mode().listen([this] { sync(); });
  if (AvatarAnimationGate::isGif(*bytes_)) {
    player_ = GifPlayer::acquire(bytes_, decodeSize_);
    playerListener_ = player_->listen([this] { onFrame(); });
    image_ = player_->frame();
    // A shared player may have failed before this avatar began listening, so its state is checked
    // here as well as in onFrame().
    if (player_->failed()) decodeStillImage();
  } else {
    decodeStillImage();
  }
  sync();
}

AvatarImage::~AvatarImage() {
  *alive_ = false;
  detach();
}

void AvatarImage::setTickerEnabled(bool enabled) {
  tickerEnabled_ = enabled;
  sync();
}

void AvatarImage::setHovered(bool hovered) {
  if (hovered == hovered_) return;
  hovered_ = hovered;
  sync();
}

qtk::Future<void> AvatarImage::decodeStillImage() {
  // The coroutine can outlive the avatar. Its own reference to the flag lets it detect that after
  // the await without touching `this`.
  auto alive = alive_;
  const ImageBytesRef bytes = bytes_;
  const int box = decodeSize_;
  // Bytes are shared read-only; the worker needs no copy.
  auto decoding = qtk::runOnWorker([bytes, box]() -> PixbufRef {
    return decodeStill(*bytes, [box](int w, int h) { return fitWithinBox(w, h, box); });
  });
  PixbufRef decoded = co_await decoding;
  if (!*alive) co_return;
  image_ = std::move(decoded);
  failed_ = !image_;
  if (onChange_) onChange_();
}

void AvatarImage::onFrame() {
  if (player_->failed()) {
    // The GIF decoder refused the data; the still decoder gets one more try.
    decodeStillImage();
    return;
  }
  image_ = player_->frame();
  if (onChange_) onChange_();
}

void AvatarImage::sync() {
  if (!player_) return;
  const AvatarMotionMode mode = AvatarAnimationGate::mode().value();
  const bool wants = tickerEnabled_ && (mode == AvatarMotionMode::always || (mode == AvatarMotionMode::hover && hovered_));
  // The player hears only about changes, so each true from this avatar is matched by one false, at
  // the latest in detach().
  if (wants == animating_) return;
  animating_ = wants;
  player_->setAnimating(wants);
}

void AvatarImage::detach() {
  if (!player_) return;
  // Listening stops first, so nothing the player does while being released can call back into this
  // avatar.
  playerListener_.cancel();
  if (animating_) player_->setAnimating(false);
  animating_ = false;
  player_->release();
  player_.reset();
}

}  // namespace quatrima::ui
