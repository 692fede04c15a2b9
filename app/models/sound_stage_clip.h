// A short clip of the voice channel's sound stage.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quatrima {

struct SoundStageClip {
  std::string id;
  std::string uploaderId;
  std::string uploaderName;
  std::string name;
  std::string mime;  // the clip's media type

  // Raises JsonTypeError when "sizeBytes" is present and not a number: such a clip list is
  // not from a server this client understands.
  static SoundStageClip fromJson(const nlohmann::json& map);

  bool operator==(const SoundStageClip&) const = default;
};

}  // namespace quatrima
