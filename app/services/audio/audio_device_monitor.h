// The audio device lists of the settings dialog, and what happens when the system's devices
// change: a chosen microphone or speaker that disappeared falls back to the system default, the
// choice is stored, and a running voice capture or playback is moved to the default.
//
// Device events come in bursts (a headset brings a source and a sink), so each change restarts
// an 800 ms wait and the recovery runs once after the last one; one recovery runs at a time.
#pragma once

#include <memory>
#include <vector>

#include "app/services/audio/audio_device_source.h"
#include "app/services/audio/audio_settings_host.h"
#include "app/services/audio/audio_settings_service.h"
#include "toolkit/async/future.h"
#include "toolkit/async/timer.h"

namespace quatrima {

namespace audio_device_text {
inline constexpr const char* kReadFailedPrefix = "Ses aygıtları okunamadı: ";
inline constexpr const char* kRecoveryFailedPrefix = "Ses aygıtı değişikliği uygulanamadı: ";
inline constexpr const char* kMicrophone = "mikrofon";
inline constexpr const char* kSpeaker = "hoparlör";
inline constexpr const char* kSwitchedSuffix = " bağlantısı değişti; varsayılan aygıta geçildi.";
}  // namespace audio_device_text

inline constexpr qtk::Duration kDeviceChangeDebounce{800};

class AudioDeviceMonitor {
 public:
  AudioDeviceMonitor(AudioSettingsHost& host, AudioDeviceSource& devices, AudioSettingsService& settings);
  ~AudioDeviceMonitor();
  AudioDeviceMonitor(const AudioDeviceMonitor&) = delete;
  AudioDeviceMonitor& operator=(const AudioDeviceMonitor&) = delete;

  // Reads both lists into the state and notifies; a failure goes to the status line.
  qtk::Future<void> refreshAudioDevices();
  // Starts watching once per client; a failure, also one the sound server reports later,
  // leaves it uninstalled for a later try.
  void _installMediaDeviceMonitor();
  bool installed() const { return installed_; }
  // See the file comment; does nothing after dispose or while a recovery runs.
  qtk::Future<void> _recoverChangedAudioDevices();
  // Stops watching and the pending wait.
  void dispose();

 private:
  struct Lists {
    MediaDeviceList inputs;
    MediaDeviceList outputs;
  };
  static Lists split(const std::vector<MediaDeviceInfo>& devices);
  qtk::Future<void> runRefresh();
  qtk::Future<void> runRecovery();
  void recordWatchFailure();

  AudioSettingsHost& host_;
  AudioDeviceSource& devices_;
  AudioSettingsService& settings_;
  bool installed_ = false;
  bool recovering_ = false;
  qtk::Timer changeTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quatrima
