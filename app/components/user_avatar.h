// The one circular picture of a person: the profile image (a data URL from the user record or
// a stored server image) scaled to cover the circle, else the first letter of the name on the
// user's colour fading into violet.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtkmm/drawingarea.h>

#include "app/components/avatar_image.h"
#include "app/ui_logic/data_url_image_cache.h"
#include "toolkit/async/future.h"

namespace quatrima::ui {

struct UserAvatarData {
  std::string name;
  std::string avatarColor;  // "#rrggbb" as the server sends it
  std::string avatarImage;  // data URL, stored profile image path, or anything else
  double size = 40;
};

class UserAvatar : public Gtk::DrawingArea {
 public:
  // Loads a stored profile image ("/profile-avatars/<hash>.<ext>"); null when it cannot.
  using ProfileImageLoader = std::function<qtk::Future<ImageBytesRef>(const std::string& path)>;

  // Without a loader, stored images come from the process's profile avatar cache.
  explicit UserAvatar(UserAvatarData data, ProfileImageLoader loadProfileImage = {});
  ~UserAvatar() override;

  void update(UserAvatarData data);

  // What the circle shows now (tests).
  bool showsImage() const;
  std::string fallbackLetter() const;
  const AvatarImage* image() const { return image_.get(); }
  int decodeSize() const { return decodeSize_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  void rebuild();
  void showBytes(const ImageBytesRef& bytes);
  qtk::Future<void> loadProfile(std::string path, std::uint64_t generation);

  UserAvatarData data_;
  ProfileImageLoader loadProfileImage_;
  ImageBytesRef bytes_;
  int decodeSize_ = 64;
  std::unique_ptr<AvatarImage> image_;
  bool hovered_ = false;
  std::uint64_t generation_ = 0;
  bool loading_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quatrima::ui
