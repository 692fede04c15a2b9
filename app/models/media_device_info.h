// An audio device as the WebRTC stack enumerates it.
#pragma once

#include <string>

namespace quatrima {

struct MediaDeviceInfo {
  std::string deviceId;
  std::string label;
  std::string kind;  // "audioinput" or "audiooutput"

  bool operator==(const MediaDeviceInfo&) const = default;
};

}  // namespace quatrima
