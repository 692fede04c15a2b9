/*
 * Runs the save as a coroutine that awaits each step before it starts the next, and turns an
 * exception from a step into an outcome instead of letting it out. The caller can so read success
 * and failure from one SaveOutcome.
 */
#include "app/screens/settings/logic/settings_save.h"

#include <stdexcept>

#include "app/models/state_error.h"
#include "app/screens/settings/logic/settings_texts.h"

namespace quatrima::settings {

qtk::Future<SaveOutcome> runSettingsSave(SettingsSavePort& port, SaveRequest request) {
  try {
    const qtk::Future<void> stored = port.saveAudioSettings(request.draft.settings);
    co_await stored;
    if (request.pickedDownloadDirectory) {
      const qtk::Future<void> folder = port.saveDownloadDirectory(*request.pickedDownloadDirectory);
      co_await folder;
    }
    const qtk::Future<void> sharing = port.setShareAppActivity(request.draft.shareAppActivity);
    co_await sharing;
    port.setGlobalInputCapture(false);
    const qtk::Future<void> stopped = port.stopMicTest();
    co_await stopped;
  } catch (...) {
    co_return SaveOutcome{false, saveFailureText(std::current_exception())};
  }
  co_return SaveOutcome{true, {}};
}

std::string saveFailureText(const std::exception_ptr& error) {
  try {
    // Rethrowing is how the stored exception's type is found. The StateError handler comes first,
    // so its message goes out without the prefix.
    std::rethrow_exception(error);
  } catch (const StateError& stateError) {
    return stateError.what();
  } catch (const std::exception& other) {
    return std::string(text::kSaveFailedPrefix) + other.what();
  } catch (...) {
    return std::string(text::kSaveFailedPrefix) + "bilinmeyen hata";
  }
}

}  // namespace quatrima::settings
