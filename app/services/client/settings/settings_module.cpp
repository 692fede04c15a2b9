/*
 * Builds the audio services around one host object and runs them through the client's life: each
 * connection attempt reads the stored settings, puts them into the shared state and then starts
 * device monitoring. The services reach that state through the host, which borrows the client
 * context. They hold references to one another, so construction follows member order and disposal
 * goes backwards.
 */
#include "app/services/client/settings/settings_module.h"

#include "app/services/audio/audio_settings_state.h"
#include "app/services/audio/gst_mic_loopback.h"
#include "app/services/audio/pulse_audio_device_source.h"
#include "app/services/client/settings/no_realtime_media.h"

namespace quatrima {
namespace {

// The host hands the engine out by reference without a check, so a null pointer must be replaced
// here.
std::shared_ptr<RealtimeMedia> mediaOrNone(std::shared_ptr<RealtimeMedia> given) {
  return given ? std::move(given) : std::make_shared<NoRealtimeMedia>();
}

}  // namespace

SettingsModule::SettingsModule(ClientContext& context, SettingsDevices devices)
    : context_(context),
      audioDevices_(devices.audioDevices ? devices.audioDevices : std::make_shared<PulseAudioDeviceSource>()),
      host_(context, mediaOrNone(std::move(devices.media)), std::move(devices.autostart)),
      micTest_(host_, devices.makeMicLoopback ? std::move(devices.makeMicLoopback) : GstMicLoopback::factory()),
      audioSettings_(host_, micTest_),
      deviceMonitor_(host_, *audioDevices_, audioSettings_) {}

SettingsModule::~SettingsModule() = default;

qtk::Future<void> SettingsModule::prepareConnection() {
  // Read in this order and installed together, so the screens never see half the settings.
  const AudioSettings settings = audioSettings_._loadAudioSettings();
  const bool startOnBoot = readStartOnBoot(host_.autostartSources());
  const UserVolumes userVolumes = audioSettings_._loadUserVolumes();
  const double soundStageVolume = audioSettings_._loadSoundStageVolume();
  // Updates without notifying, and before the monitor starts, so the monitor begins with the
  // loaded settings already in the state.
  context_.update(loadedAudioStateChanges(settings, startOnBoot, userVolumes, soundStageVolume));
  deviceMonitor_._installMediaDeviceMonitor();
  return qtk::Future<void>::ready();
}

void SettingsModule::dispose() {
  // The reverse of building them: the monitor uses the settings, the settings use the test.
  deviceMonitor_.dispose();
  audioSettings_.dispose();
  micTest_.dispose();
}

void SettingsModule::addDiagnostics(DiagnosticFacts& facts) const { facts.windowsAudioPolicy = windowsAudioPolicy_; }

}  // namespace quatrima
