// The stand-in host with the microphone test and the settings service built on it, as a device
// monitor needs them.
#pragma once

#include "app/services/audio/audio_settings_service.h"
#include "app/services/audio/mic_test.h"
#include "audio/audio_test_host.h"
#include "audio/fake_mic_loopback.h"

namespace quatrima::test {

struct AudioServicesRig {
  AudioTestHost host;
  FakeMicLoopbacks loopbacks;
  MicTest micTest{host, loopbacks.factory()};
  AudioSettingsService settings{host, micTest};
};

}  // namespace quatrima::test
