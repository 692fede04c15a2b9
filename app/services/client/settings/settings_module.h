// Settings and devices: the persisted audio and app settings loaded at every connection
// attempt, start on boot, the microphone test and the audio device monitor. The work itself is
// done by the audio services (app/services/audio/); this module owns them, gives them the
// client through one AudioSettingsHost and offers their commands to the screens.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/models/audio_settings.h"
#include "app/services/audio/audio_device_monitor.h"
#include "app/services/audio/audio_settings_service.h"
#include "app/services/audio/mic_test.h"
#include "app/services/client/core/client_module.h"
#include "app/services/client/core/module_ports.h"
#include "app/services/client/settings/client_audio_host.h"
#include "app/services/client/settings/settings_devices.h"
#include "toolkit/async/future.h"

namespace quatrima {

class SettingsModule final : public ClientModule {
 public:
  explicit SettingsModule(ClientContext& context, SettingsDevices devices = {});
  ~SettingsModule() override;
  std::string_view name() const override { return "settings"; }

  // ---- The settings dialog ----
  // Applies and stores a whole new set (see AudioSettingsService::saveAudioSettings); fails
  // when the preferences or the autostart entry cannot be written.
  qtk::Future<void> saveAudioSettings(AudioSettings settings) { return audioSettings_.saveAudioSettings(std::move(settings)); }
  qtk::Future<void> setOverlayEnabled(bool enabled, bool persist = true) {
    return audioSettings_.setOverlayEnabled(enabled, persist);
  }
  qtk::Future<void> setOverlayScale(double scale) { return audioSettings_.setOverlayScale(scale); }
  double userVolume(const std::string& key) const { return audioSettings_.userVolume(key); }
  void setUserVolume(const std::string& key, double volume) { audioSettings_.setUserVolume(key, volume); }

  // ---- Microphone test (the level is the state's micLevel) ----
  qtk::Future<void> startMicTest(bool processed = false) { return micTest_.startMicTest(processed); }
  qtk::Future<void> stopMicTest() { return micTest_.stopMicTest(); }
  bool micTestHoldsDevices() const { return micTest_.holdsLoopback(); }

  // ---- Audio devices ----
  qtk::Future<void> refreshAudioDevices() { return deviceMonitor_.refreshAudioDevices(); }
  bool mediaDeviceMonitorInstalled() const { return deviceMonitor_.installed(); }

  // What the settings screens show about the per-process audio policy of another platform.
  const nlohmann::json& windowsAudioPolicy() const { return windowsAudioPolicy_; }

 private:
  friend class QuatrimaClientTestAccess;
  // The facade's constructor wires the module to its neighbours; no screen can.
  friend class QuatrimaClient;

  // What a save needs of the other modules; until wired, a save neither sends the presence nor
  // re-registers the shortcuts.
  void usePresence(PresenceControl& presence) { host_.usePresence(presence); }
  void useDesktopInput(DesktopInputControl& desktopInput) { host_.useDesktopInput(desktopInput); }

  // Loads the settings into the state (without a notification) and starts the device monitor.
  qtk::Future<void> prepareConnection() override;
  void dispose() override;
  void addDiagnostics(DiagnosticFacts& facts) const override;

  ClientContext& context_;
  // Declared in the order they are built; each one uses only those above it.
  std::shared_ptr<AudioDeviceSource> audioDevices_;
  ClientAudioHost host_;
  MicTest micTest_;
  AudioSettingsService audioSettings_;
  AudioDeviceMonitor deviceMonitor_;
  nlohmann::json windowsAudioPolicy_ = {{"supported", false}};
};

}  // namespace quatrima
