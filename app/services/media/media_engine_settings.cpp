/*
 * Reads one environment variable into otherwise default settings, leaving the recorder empty.
 */
#include "app/services/media/media_engine_settings.h"

#include <cstdlib>
#include <string_view>

namespace quatrima::media {

MediaEngineSettings MediaEngineSettings::fromEnvironment() {
  MediaEngineSettings settings;
  const char* loopback = std::getenv(kLoopbackIceVariable);
  // Null is tested first, since string_view cannot take it.
  settings.loopbackIceOnly = loopback != nullptr && std::string_view(loopback) == "1";
  return settings;
}

}  // namespace quatrima::media
