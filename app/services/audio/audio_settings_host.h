// What the audio settings, the microphone test and the device monitor need from the client.
//
// The client's settings module implements this once and hands it to AudioSettingsService,
// MicTest and AudioDeviceMonitor; nothing here includes the client. Every call happens on the
// event loop. The host outlives the three objects.
//
//   state / updateState / notify   the snapshot: read it, replace fields without notifying,
//                                  then notify listeners (nothing after the client is disposed)
//   disposed                       the client was disposed; work after a wait stops then
//   heldPreferences                the preference store the client holds, or null before one
//                                  is opened
//   openPreferences                the store, opened now when none is held yet
//   record                         one diagnostics event
//   configureGlobalShortcuts       re-registers the global shortcuts from the state
//   announceRemoteGameAvailability tells the server whether remote game commands are accepted
//   applyStartOnBoot               writes or removes the autostart entry from the state
//   setPresence                    sends the presence and the last-seen setting (the account's
//                                  presence command)
//   media                          the media engine's operations
#pragma once

#include <string>

#include "app/platform/preference_store.h"
#include "app/services/audio/realtime_media.h"
#include "app/models/quatrima_state.h"
#include "toolkit/async/future.h"

namespace quatrima {

class AudioSettingsHost {
 public:
  virtual ~AudioSettingsHost() = default;

  virtual const QuatrimaState& state() const = 0;
  virtual void updateState(const QuatrimaStateChanges& changes) = 0;
  virtual void notify() = 0;
  virtual bool disposed() const = 0;

  virtual platform::PreferenceStore* heldPreferences() = 0;
  virtual platform::PreferenceStore& openPreferences() = 0;

  virtual void record(std::string category, std::string message, std::string level) = 0;

  virtual qtk::Future<void> configureGlobalShortcuts() = 0;
  virtual void announceRemoteGameAvailability() = 0;
  virtual qtk::Future<void> applyStartOnBoot() = 0;
  virtual void setPresence(std::string presence, bool showLastSeen) = 0;

  virtual RealtimeMedia& media() = 0;
};

}  // namespace quatrima
