// The system's audio inputs and outputs from GStreamer's device monitor (sources and sinks of
// the sound server). The device id is the sound server's own name of the device, which the
// capture and playback elements accept as their "device". Device messages are read from the
// monitor's bus on the GLib main loop.
#pragma once

#include <memory>

#include "app/services/audio/audio_device_source.h"

namespace quatrima {

class GstAudioDeviceSource final : public AudioDeviceSource {
 public:
  GstAudioDeviceSource();
  ~GstAudioDeviceSource() override;
  GstAudioDeviceSource(const GstAudioDeviceSource&) = delete;
  GstAudioDeviceSource& operator=(const GstAudioDeviceSource&) = delete;

  qtk::Future<std::vector<MediaDeviceInfo>> enumerate() override;
  void watch(std::function<void()> changed) override;
  void unwatch() override;

 private:
  struct Monitor;
  std::unique_ptr<Monitor> monitor_;
};

}  // namespace quatrima
