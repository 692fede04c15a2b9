// Settings and devices: the persisted audio and app settings loaded at every connection
// attempt, start on boot, desktop notifications and app sounds, the microphone test and the
// audio device monitor.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/services/client/core/client_module.h"
#include "toolkit/async/future.h"
#include "toolkit/async/timer.h"

namespace quatrima {

// The persisted audio and app settings, each with a value of its kind.
struct AudioSettings {
  std::string inputDeviceId;
  std::string outputDeviceId;
  std::string noiseEngine;
  std::string voiceMode;
  std::string pttKey;
  std::string muteKey;
  std::string deafenKey;
  std::string windowToggleKey;
  std::string tournamentTalkAKey;
  std::string tournamentTalkBKey;
  std::string tournamentTalkAllKey;
  double micVolume = 0;
  double voiceGateSensitivity = 0;
  bool autoNormalize = false;
  bool invisible = false;
  bool showLastSeen = false;
  bool overlayEnabled = false;
  double overlayScale = 1;
  bool startOnBoot = false;
  bool desktopNotifications = false;
  bool appSounds = false;
  bool musicControlsEnabled = false;
  bool voiceHealthEnabled = false;
  bool remoteGameControlEnabled = false;

  // Every setting as a fresh state has it.
  static AudioSettings defaults();
};

class SettingsModule final : public ClientModule {
 public:
  explicit SettingsModule(ClientContext& context) : context_(context) {}
  std::string_view name() const override { return "settings"; }

  // What the settings screens show about the per-process audio policy of another platform.
  const nlohmann::json& windowsAudioPolicy() const { return windowsAudioPolicy_; }
  bool mediaDeviceMonitorInstalled() const { return mediaDeviceMonitorInstalled_; }

  // Stops a running microphone test.
  void stopMicTest() { micTestTimer_.cancel(); }

 private:
  friend class QuatrimaClientTestAccess;

  // Loads the settings into the state (without a notification) and starts the device monitor.
  qtk::Future<void> prepareConnection() override;
  void dispose() override;
  void addDiagnostics(DiagnosticFacts& facts) const override;

  qtk::Future<void> loadIntoState();
  // The stored settings; until the stored record is read here, every setting holds its default.
  AudioSettings loadAudioSettings() const { return AudioSettings::defaults(); }
  // Whether the autostart entry exists; none leaves the settings' own value in force.
  qtk::Future<std::optional<bool>> readStartOnBoot() { return qtk::Future<std::optional<bool>>::ready(std::nullopt); }
  // Per-user playback volumes.
  UserVolumeMap loadUserVolumes() const { return {}; }
  // The audio device monitor and the app sound players arrive with the audio devices.
  void installMediaDeviceMonitor() { mediaDeviceMonitorInstalled_ = true; }
  void removeMediaDeviceMonitor() { mediaDeviceMonitorInstalled_ = false; }
  void disposeAppSoundPlayers() {}

  ClientContext& context_;
  nlohmann::json windowsAudioPolicy_ = {{"supported", false}};
  bool mediaDeviceMonitorInstalled_ = false;
  qtk::Timer deviceChangeTimer_;
  qtk::Timer micTestTimer_;
};

}  // namespace quatrima
