// The system's audio devices through GStreamer's device monitor, started only when the devices
// are first read or watched: most clients never open the settings dialog before connecting,
// and starting GStreamer costs a registry load.
#pragma once

#include <memory>

#include "app/services/audio/audio_device_source.h"
#include "app/services/audio/gst_audio_device_source.h"

namespace quatrima {

class LazyAudioDeviceSource final : public AudioDeviceSource {
 public:
  qtk::Future<std::vector<MediaDeviceInfo>> enumerate() override { return source().enumerate(); }
  void watch(std::function<void()> changed) override { source().watch(std::move(changed)); }
  void unwatch() override {
    if (source_) source_->unwatch();
  }

 private:
  AudioDeviceSource& source() {
    if (!source_) source_ = std::make_unique<GstAudioDeviceSource>();
    return *source_;
  }
  std::unique_ptr<GstAudioDeviceSource> source_;
};

}  // namespace quatrima
