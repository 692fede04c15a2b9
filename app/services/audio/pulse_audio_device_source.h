// The system's audio inputs and outputs read from the sound server itself over libpulse (also
// PipeWire's PulseAudio service): its sources and sinks, their changes through a subscription
// on the GLib main loop. The device id is the sound server's name of the device, which pulsesrc
// and pulsesink take as "device". Watching from the connection on costs a socket to the sound
// server, where GStreamer's device monitor would load its registry and plugins first.
#pragma once

#include <memory>

#include "app/services/audio/audio_device_source.h"

namespace quatrima {

class PulseAudioDeviceSource final : public AudioDeviceSource {
 public:
  PulseAudioDeviceSource();
  ~PulseAudioDeviceSource() override;
  PulseAudioDeviceSource(const PulseAudioDeviceSource&) = delete;
  PulseAudioDeviceSource& operator=(const PulseAudioDeviceSource&) = delete;

  qtk::Future<std::vector<MediaDeviceInfo>> enumerate() override;
  void watch(std::function<void()> changed) override;
  void unwatch() override;

 private:
  struct Server;
  Server& server();
  std::unique_ptr<Server> server_;
  std::unique_ptr<Server> retired_;  // failed; its callback may still have been on the stack
  std::function<void()> changed_;
};

}  // namespace quatrima
