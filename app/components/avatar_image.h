// The picture inside an avatar: still images decoded once at the avatar's decode size, GIFs
// played by the shared player while this avatar wants motion (mode `always`, or `hover` with
// the pointer over it, and only while it is on screen). No GTK here: the avatar view feeds it
// its hover and visibility and draws what image() gives.
#pragma once

#include <functional>
#include <memory>

#include "app/ui_logic/data_url_image_cache.h"
#include "app/ui_logic/gif_player.h"
#include "app/ui_logic/image_decoder.h"
#include "toolkit/async/future.h"

namespace quatrima::ui {

class AvatarImage {
 public:
  // `onChange` runs whenever image() or failed() changed (redraw).
  AvatarImage(ImageBytesRef bytes, int decodeSize, std::function<void()> onChange);
  ~AvatarImage();
  AvatarImage(const AvatarImage&) = delete;
  AvatarImage& operator=(const AvatarImage&) = delete;

  void setTickerEnabled(bool enabled);
  void setHovered(bool hovered);

  // What to draw now (null while loading or after a failure).
  const PixbufRef& image() const { return image_; }
  // The data could not be decoded at all: the avatar shows its fallback letter.
  bool failed() const { return failed_; }
  bool animating() const { return animating_; }
  const std::shared_ptr<GifPlayer>& player() const { return player_; }

 private:
  qtk::Future<void> decodeStillImage();
  void onFrame();
  void sync();
  void detach();

  ImageBytesRef bytes_;
  int decodeSize_;
  std::function<void()> onChange_;
  std::shared_ptr<GifPlayer> player_;
  qtk::Subscription playerListener_;
  qtk::Subscription modeListener_;
  PixbufRef image_;
  bool failed_ = false;
  bool animating_ = false;
  bool tickerEnabled_ = true;
  bool hovered_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quatrima::ui
