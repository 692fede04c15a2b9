/*
 * Chooses an avatar's source: decoded data URL bytes first, then a strictly matched profile path,
 * else neither.
 */
#include "app/ui_logic/avatar_source.h"

#include <array>

namespace quatrima::ui {

bool isProfileAvatarPath(std::string_view path) {
  constexpr std::string_view prefix = "/profile-avatars/";
  if (path.substr(0, prefix.size()) != prefix) return false;
  std::string_view rest = path.substr(prefix.size());
  // 65 is the 64 digits plus the dot; checking the size first keeps rest[64] in range.
  if (rest.size() < 65 || rest[64] != '.') return false;
  for (char c : rest.substr(0, 64)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // Must match an accepted name whole, so "png?x" or an empty extension is refused.
  const std::string_view extension = rest.substr(65);
  constexpr std::array<std::string_view, 4> accepted{"gif", "png", "jpeg", "webp"};
  for (std::string_view candidate : accepted) {
    if (extension == candidate) return true;
  }
  return false;
}

AvatarSource resolveAvatarSource(std::string_view avatarImage, DataUrlImageCache& cache) {
  AvatarSource source;
  if (avatarImage.substr(0, 11) == "data:image/") source.bytes = cache.lookup(avatarImage);
  // A data URL that fails to decode also gets here, but cannot match the path prefix.
  if (!source.bytes && isProfileAvatarPath(avatarImage)) source.profilePath = std::string(avatarImage);
  return source;
}

}  // namespace quatrima::ui
