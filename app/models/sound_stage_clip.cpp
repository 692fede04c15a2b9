/*
 * Decodes one sound stage clip from its JSON object, refusing it before any field is read if its
 * size has the wrong type.
 */
#include "app/models/sound_stage_clip.h"

#include "app/models/json_read.h"

namespace quatrima {

using namespace json_read;

SoundStageClip SoundStageClip::fromJson(const nlohmann::json& map) {
  const nlohmann::json* sizeBytes = firstPresent(map, {"sizeBytes"});
  // The size serves only as this check; its value is not kept in the clip.
  if (sizeBytes && !sizeBytes->is_number()) throw JsonTypeError("sizeBytes is not a number");
  SoundStageClip clip;
  clip.id = readText(map, {"id"});
  clip.uploaderId = readText(map, {"uploaderId"});
  clip.uploaderName = readText(map, {"uploaderName"});
  clip.name = readText(map, {"name"});
  clip.mime = readText(map, {"mime"});
  return clip;
}

}  // namespace quatrima
