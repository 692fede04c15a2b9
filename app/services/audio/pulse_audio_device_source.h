// The system's audio inputs and outputs read from the sound server itself over libpulse (also
// PipeWire's PulseAudio service): its sources and sinks, their changes through a subscription
// on the GLib main loop. The device id is the sound server's name of the device, which pulsesrc
// and pulsesink take as "device". Watching from the connection on costs a socket to the sound
// server, where GStreamer's device monitor would load its registry and plugins first.
//
// While watched, a connection the sound server drops (it restarted or went away) is made again
// after 0.5 s, then after twice as long each time up to 30 s; once back, the watcher is told the
// devices changed, as any may have come or gone meanwhile. A first connection that fails before
// it was ever ready ends the watch instead (the `failed` callback).
#pragma once

#include <memory>

#include "app/services/audio/audio_device_source.h"
#include "toolkit/async/timer.h"

namespace quatrima {

class PulseAudioDeviceSource final : public AudioDeviceSource {
 public:
  PulseAudioDeviceSource();
  ~PulseAudioDeviceSource() override;
  PulseAudioDeviceSource(const PulseAudioDeviceSource&) = delete;
  PulseAudioDeviceSource& operator=(const PulseAudioDeviceSource&) = delete;

  qtk::Future<std::vector<MediaDeviceInfo>> enumerate() override;
  void watch(std::function<void()> changed, std::function<void()> failed) override;
  void unwatch() override;

 private:
  struct Server;
  Server& server();
  // The connection reached the server / ended; called from its state callback.
  void connected();
  void lost(bool wasReady);
  void reconnect();

  std::unique_ptr<Server> server_;
  std::unique_ptr<Server> retired_;  // failed; its callback may still have been on the stack
  std::function<void()> changed_;
  std::function<void()> failed_;
  // A watched connection was lost and is being made again.
  bool reconnecting_ = false;
  qtk::Duration nextDelay_{};
  qtk::Timer reconnectTimer_;
};

}  // namespace quatrima
