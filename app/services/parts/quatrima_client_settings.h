// The persisted audio and app settings, desktop notifications and app sounds, the microphone
// test and the audio device monitor.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "app/services/quatrima_state_fields.h"
#include "toolkit/async/future.h"
#include "toolkit/async/timer.h"

namespace quatrima {

class QuatrimaClient;

class QuatrimaClientSettings {
 public:
  explicit QuatrimaClientSettings(QuatrimaClient& client) : client_(client) {}

  // The 24 audio and app settings, every key present with a value of its kind. Until the
  // stored record is read here, every key holds its default.
  nlohmann::json _loadAudioSettings() const;
  // Whether the autostart entry exists; none leaves the settings' own value in force.
  qtk::Future<std::optional<bool>> _readStartOnBoot() { return qtk::Future<std::optional<bool>>::ready(std::nullopt); }
  // Per-user playback volumes.
  UserVolumeMap _loadUserVolumes() const { return {}; }

  // The audio device monitor and the microphone test arrive with the audio devices.
  void _installMediaDeviceMonitor() { mediaDeviceMonitorInstalled = true; }
  void _removeMediaDeviceMonitor() { mediaDeviceMonitorInstalled = false; }
  void stopMicTest() { micTestTimer.cancel(); }
  void _disposeAppSoundPlayers() {}

  bool mediaDeviceMonitorInstalled = false;
  qtk::Timer deviceChangeTimer;
  qtk::Timer micTestTimer;

 private:
  QuatrimaClient& client_;
};

}  // namespace quatrima
