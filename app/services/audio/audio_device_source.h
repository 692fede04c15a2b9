// The system's audio devices and their changes. PulseAudioDeviceSource reads them from the
// sound server; tests use a fake.
#pragma once

#include <functional>
#include <vector>

#include "app/models/media_device_info.h"
#include "toolkit/async/future.h"

namespace quatrima {

class AudioDeviceSource {
 public:
  virtual ~AudioDeviceSource() = default;

  // Inputs ("audioinput") and outputs ("audiooutput") in the order the system lists them;
  // fails with a readable reason when the devices cannot be read.
  virtual qtk::Future<std::vector<MediaDeviceInfo>> enumerate() = 0;
  // Starts watching: `changed` runs on the event loop after each device appears or disappears.
  // Throws when watching cannot start; `failed` runs on the event loop when it could not start
  // after all (nothing is watched then, and a later call tries again). A second call replaces
  // the callbacks.
  virtual void watch(std::function<void()> changed, std::function<void()> failed) = 0;
  virtual void unwatch() = 0;
};

}  // namespace quatrima
