// Where an avatar's picture comes from: a data URL inside the user record, a stored profile
// image on the server, or nowhere (the fallback letter).
#pragma once

#include <string>
#include <string_view>

#include "app/ui_logic/data_url_image_cache.h"

namespace quatrima::ui {

// True for "/profile-avatars/" + 64 lower-case hex digits + "." + gif, png, jpeg or webp.
bool isProfileAvatarPath(std::string_view path);

struct AvatarSource {
  ImageBytesRef bytes;      // decoded data URL, when there is one
  std::string profilePath;  // else a stored profile image for the avatar cache to load
};

// Reads `avatarImage` through `cache` ("data:image/..." texts only); an accepted profile path
// when that gives nothing; else neither.
AvatarSource resolveAvatarSource(std::string_view avatarImage, DataUrlImageCache& cache);

}  // namespace quatrima::ui
