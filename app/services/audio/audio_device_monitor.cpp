/*
 * Keeps the host's lists of audio devices current and moves away from a selected device that has
 * disappeared. A device change starts a debounce timer, whose end runs a recovery: enumerate,
 * compare with the selection, update the state, save the settings, then repair the microphone
 * track and the output route. A plain refresh only rereads the lists. Both coroutines share the
 * `alive_` flag with dispose(), which is how they learn after a wait that the monitor has gone.
 */
#include "app/services/audio/audio_device_monitor.h"

#include <algorithm>
#include <exception>
#include <string>

namespace quatrima {
namespace {

bool listed(const MediaDeviceList& devices, const std::string& id) {
  return std::any_of(devices.begin(), devices.end(), [&](const MediaDeviceInfo& device) { return device.deviceId == id; });
}

}  // namespace

AudioDeviceMonitor::AudioDeviceMonitor(AudioSettingsHost& host, AudioDeviceSource& devices,
                                       AudioSettingsService& settings)
    : host_(host), devices_(devices), settings_(settings) {}

AudioDeviceMonitor::~AudioDeviceMonitor() { dispose(); }

// May run twice, since the destructor calls it as well; clearing `installed_` keeps the second run
// from unwatching again.
void AudioDeviceMonitor::dispose() {
  *alive_ = false;
  changeTimer_.cancel();
  if (installed_) devices_.unwatch();
  installed_ = false;
}

// Devices of other kinds, such as "videoinput", end up in neither list.
AudioDeviceMonitor::Lists AudioDeviceMonitor::split(const std::vector<MediaDeviceInfo>& devices) {
  std::vector<MediaDeviceInfo> inputs;
  std::vector<MediaDeviceInfo> outputs;
  for (const MediaDeviceInfo& device : devices) {
    if (device.kind == "audioinput") inputs.push_back(device);
    if (device.kind == "audiooutput") outputs.push_back(device);
  }
  return {MediaDeviceList(std::move(inputs)), MediaDeviceList(std::move(outputs))};
}

qtk::Future<void> AudioDeviceMonitor::refreshAudioDevices() { return runRefresh(); }

qtk::Future<void> AudioDeviceMonitor::runRefresh() {
  // A copy of the shared pointer, because the monitor may be destroyed during the wait. The flag
  // must be checked through it before any member is touched.
  const std::shared_ptr<bool> alive = alive_;
  std::string failure;
  try {
    const qtk::Future<std::vector<MediaDeviceInfo>> reading = devices_.enumerate();
    const std::vector<MediaDeviceInfo> devices = co_await reading;
    if (!*alive) co_return;
    Lists lists = split(devices);
    host_.updateState({.audioInputs = std::move(lists.inputs), .audioOutputs = std::move(lists.outputs)});
    host_.notify();
    co_return;
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (!*alive) co_return;
  host_.updateState({.status = audio_device_text::kReadFailedPrefix + failure});
  host_.notify();
}

void AudioDeviceMonitor::_installMediaDeviceMonitor() {
  if (installed_ || !*alive_) return;
  try {
    // Each change replaces the pending timer, so a burst of events, as when a headset adds an
    // input and an output, leads to one recovery after the last of them.
    devices_.watch(
        [this] { changeTimer_ = qtk::Timer::oneShot(kDeviceChangeDebounce, [this] { _recoverChangedAudioDevices(); }); },
        [this] {
          // With the flag cleared, a later install call can watch again and dispose() does not
          // unwatch.
          installed_ = false;
          recordWatchFailure();
        });
    installed_ = true;
  } catch (const std::exception&) {
    recordWatchFailure();
  }
}

void AudioDeviceMonitor::recordWatchFailure() {
  host_.record("audio-device", "Ses aygıtı izleyicisi başlatılamadı.", "warning");
}

qtk::Future<void> AudioDeviceMonitor::_recoverChangedAudioDevices() {
  // A recovery spans several waits, so `recovering_` keeps a second one from interleaving with it.
  if (!*alive_ || host_.disposed() || recovering_) return qtk::Future<void>::ready();
  return runRecovery();
}

qtk::Future<void> AudioDeviceMonitor::runRecovery() {
  const std::shared_ptr<bool> alive = alive_;
  recovering_ = true;
  std::string failure;
  try {
    const qtk::Future<std::vector<MediaDeviceInfo>> reading = devices_.enumerate();
    const std::vector<MediaDeviceInfo> devices = co_await reading;
    if (!*alive || host_.disposed()) co_return;

    Lists lists = split(devices);
    const QuatrimaState& state = host_.state();
    RealtimeMedia& media = host_.media();
    // An empty id means that no particular device is selected, so it can't be lost. With "usb-mic"
    // selected and missing from the new inputs, `inputLost` is true. These tests must come before
    // the lists are moved into `changes`.
    const bool inputLost = !state.inputDeviceId().empty() && !listed(lists.inputs, state.inputDeviceId());
    const bool outputLost = !state.outputDeviceId().empty() && !listed(lists.outputs, state.outputDeviceId());
    // Catches a local stream that has been left without an audio track even though the selected
    // device is still listed.
    const bool trackLost = media.hasLocalAudioStream() && !media.localAudioStreamHasAudioTrack();

    QuatrimaStateChanges changes{.audioInputs = std::move(lists.inputs), .audioOutputs = std::move(lists.outputs)};
    if (inputLost) changes.inputDeviceId = std::string();
    if (outputLost) changes.outputDeviceId = std::string();
    host_.updateState(changes);

    if (inputLost || outputLost) {
      const qtk::Future<void> stored = settings_._saveAudioSettings();
      co_await stored;
      if (!*alive || host_.disposed()) co_return;
    }
    // The stream is asked for again because it may have ended while the settings were being saved.
    if ((inputLost || trackLost) && host_.media().hasLocalAudioStream()) {
      const qtk::Future<void> replaced = host_.media().replaceLocalAudioTrack();
      co_await replaced;
      if (!*alive || host_.disposed()) co_return;
    }
    if (outputLost) {
      const qtk::Future<void> routed = host_.media().applyOutputDevice();
      co_await routed;
      if (!*alive || host_.disposed()) co_return;
    }
    if (inputLost || outputLost) {
      std::string lost;
      // If both are lost, the text is the microphone, " ve ", the speaker and the suffix; if only
      // one is lost, the joining word is left out.
      if (inputLost) lost = audio_device_text::kMicrophone;
      if (outputLost) lost += std::string(inputLost ? " ve " : "") + audio_device_text::kSpeaker;
      host_.updateState({.status = lost + audio_device_text::kSwitchedSuffix});
    }
    host_.notify();
    recovering_ = false;
    co_return;
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // Checked first, since resetting `recovering_` would write to a destroyed monitor.
  if (!*alive) co_return;
  recovering_ = false;
  if (host_.disposed()) co_return;
  host_.updateState({.status = audio_device_text::kRecoveryFailedPrefix + failure});
  host_.notify();
}

}  // namespace quatrima
