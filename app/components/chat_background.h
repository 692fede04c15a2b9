// The frame of a chat pane with the user's wallpaper behind the messages: the picture scaled
// to cover the pane, a dimming layer over it, the content on top, all clipped to radius 16.
// It follows the device's wallpaper choice (`ChatWallpaper`); a path set by hand replaces it
// until the choice changes.
#pragma once

#include <cstdint>
#include <filesystem>

#include <gtkmm/drawingarea.h>
#include <gtkmm/overlay.h>

#include "app/services/chat_wallpaper/chat_wallpaper.h"
#include "app/ui_logic/image_decoder.h"
#include "toolkit/async/future.h"
#include "toolkit/async/subscription.h"

namespace quatrima::ui {

class ChatBackground : public Gtk::Overlay {
 public:
  explicit ChatBackground(Gtk::Widget& child, ChatWallpaper& wallpaper = ChatWallpaper::instance());
  ~ChatBackground() override;

  // Decodes the file (within 1600 x 1600) on a worker; the old picture stays until the new one
  // is ready, and a file that cannot be read or decoded shows no picture.
  void setWallpaperPath(const std::filesystem::path& path);
  bool hasPicture() const { return static_cast<bool>(picture_); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  qtk::Future<void> load(std::filesystem::path path, std::uint64_t generation);

  class Backdrop;
  std::unique_ptr<Backdrop> backdrop_;
  std::filesystem::path path_;
  PixbufRef picture_;
  std::uint64_t generation_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  qtk::Subscription wallpaperSubscription_;
};

}  // namespace quatrima::ui
