// What the settings module reaches outside the process: the microphone loopback, the system's
// audio devices, the media engine and the autostart entry's location. Production leaves every
// member empty; tests inject their own.
#pragma once

#include <memory>
#include <optional>

#include "app/services/audio/audio_device_source.h"
#include "app/services/audio/mic_loopback.h"
#include "app/services/audio/realtime_media.h"
#include "app/services/start_on_boot/autostart_entry.h"

namespace quatrima {

struct SettingsDevices {
  // Empty: GStreamer on the sound server.
  MicLoopbackFactory makeMicLoopback;
  // Empty: GStreamer's device monitor, opened when first used.
  std::shared_ptr<AudioDeviceSource> audioDevices;
  // Empty: an engine without capture or playback (see NoRealtimeMedia).
  std::shared_ptr<RealtimeMedia> media;
  // Empty: read from the process environment each time.
  std::optional<AutostartSources> autostart;
};

}  // namespace quatrima
