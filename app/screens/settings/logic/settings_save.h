// "Kaydet ve Kapat": the dialog's save, step by step over a narrow port, so the order and the
// failure rules are tested without a client or a window.
//
//   1. the 24 settings to the client (which stops a microphone test, stores, applies, notifies)
//   2. the download folder, only when the user picked one in this dialog
//   3. the app-activity sharing flag
//   4. global input capture off
//   5. the microphone test stopped
//
// A failure stops the sequence there; the steps done stay done and the dialog stays open.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "app/models/audio_settings.h"
#include "app/screens/settings/logic/settings_draft.h"
#include "toolkit/async/future.h"

namespace quatrima::settings {

class SettingsSavePort {
 public:
  virtual ~SettingsSavePort() = default;
  virtual qtk::Future<void> saveAudioSettings(AudioSettings settings) = 0;
  virtual qtk::Future<void> saveDownloadDirectory(std::string path) = 0;
  virtual qtk::Future<void> setShareAppActivity(bool enabled) = 0;
  virtual void setGlobalInputCapture(bool on) = 0;
  virtual qtk::Future<void> stopMicTest() = 0;
};

struct SaveRequest {
  SettingsDraft draft;
  // Set only when the user picked a folder in this dialog.
  std::optional<std::string> pickedDownloadDirectory;
};

struct SaveOutcome {
  bool saved = false;
  // The snack bar's text when not saved.
  std::string failure;
};

qtk::Future<SaveOutcome> runSettingsSave(SettingsSavePort& port, SaveRequest request);

// What the snack bar says about a failed step: a state error's own message, else
// "Ayarlar kaydedilemedi: " and the error's text.
std::string saveFailureText(const std::exception_ptr& error);

}  // namespace quatrima::settings
