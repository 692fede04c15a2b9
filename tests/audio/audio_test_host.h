// A client stand-in for the audio services: holds a snapshot, counts notifications and keeps
// one log of every outside call in order, so a test can check the order of a save's steps.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/audio/audio_settings_host.h"
#include "app/services/audio/realtime_media.h"
#include "tests/support/platform_doubles.h"

namespace quatrima::test {

// Writes into the host's log instead of keeping its own, so media calls and host calls appear in
// one common order. It holds only a reference, so the log must outlive it.
class RecordingMedia : public RealtimeMedia {
 public:
  explicit RecordingMedia(std::vector<std::string>& log) : log_(log) {}

  bool hasLocalAudioStream() const override { return liveStream; }
  bool localAudioStreamHasAudioTrack() const override { return streamHasTrack; }
  qtk::Future<void> replaceLocalAudioTrack() override { return logged("replaceLocalAudioTrack"); }
  qtk::Future<void> applyOutputDevice() override { return logged("applyOutputDevice"); }
  qtk::Future<void> applyUserVolume(const std::string& key) override { return logged("applyUserVolume " + key); }

  // The two flags are independent, so a test can set up a live stream that has lost its audio
  // track.
  bool liveStream = false;
  bool streamHasTrack = true;

 private:
  // Logs at the moment of the call and returns a finished future, so the log gives the order in
  // which steps were started.
  qtk::Future<void> logged(std::string call) {
    log_.push_back(std::move(call));
    return qtk::Future<void>::ready();
  }
  std::vector<std::string>& log_;
};

// A store whose writes fail when asked to, like a full disk.
class FailingPreferenceStore : public platform::PreferenceStore {
 public:
  std::optional<nlohmann::json> get(const std::string& key) const override { return inner.get(key); }
  void set(const std::string& key, nlohmann::json value) override { inner.set(key, std::move(value)); }
  void remove(const std::string& key) override { inner.remove(key); }
  bool contains(const std::string& key) const override { return inner.contains(key); }
  std::vector<std::string> keys() const override { return inner.keys(); }
  // Only the flush can fail. A `set` has already changed `inner` by then, so the new value can be
  // read back even after a failed write.
  qtk::Future<void> flush() override {
    if (!failWrites) return qtk::Future<void>::ready();
    return qtk::Future<void>::failed(std::make_exception_ptr(std::runtime_error("disk dolu")));
  }

  platform::InMemoryPreferenceStore inner;
  bool failWrites = false;
};

// Updating the state replaces the whole snapshot and does not notify; the counter moves only when
// the code under test calls `notify`. A reference from `state()` belongs to the snapshot held at
// that moment, so read it again after an update.
class AudioTestHost : public AudioSettingsHost {
 public:
  const QuatrimaState& state() const override { return *snapshot; }
  void updateState(const QuatrimaStateChanges& changes) override { snapshot = snapshot->copyWith(changes); }
  void notify() override { ++notifications; }
  bool disposed() const override { return isDisposed; }

  // `storeHeld` hides the store without emptying it: with the flag off this gives null, although
  // tests can still reach the contents through `store`. Opening the preferences turns the flag on
  // for good unless a test resets it.
  platform::PreferenceStore* heldPreferences() override { return storeHeld ? &store : nullptr; }
  platform::PreferenceStore& openPreferences() override {
    storeHeld = true;
    return store;
  }

  void record(std::string category, std::string message, std::string level) override {
    // The level is put before the message, unlike in the parameters: category "audio-device",
    // message "x" and level "warning" become "record audio-device warning x".
    log.push_back("record " + category + " " + level + " " + message);
  }
  qtk::Future<void> configureGlobalShortcuts() override { return logged("configureGlobalShortcuts"); }
  void announceRemoteGameAvailability() override { log.push_back("announceRemoteGameAvailability"); }
  qtk::Future<void> applyStartOnBoot() override {
    // Logged before the failure is decided, so a refused autostart still shows that the step was
    // reached.
    log.push_back("applyStartOnBoot");
    if (failStartOnBoot) return qtk::Future<void>::failed(std::make_exception_ptr(std::runtime_error("izin yok")));
    return qtk::Future<void>::ready();
  }
  void setPresence(std::string presence, bool showLastSeen) override {
    log.push_back("setPresence " + presence + (showLastSeen ? " lastSeen" : " noLastSeen"));
  }
  RealtimeMedia& media() override { return engine; }

  // The stored settings record as JSON (null when nothing is stored).
  nlohmann::json storedSettings() const {
    const std::optional<nlohmann::json> text = store.get("quatrima_audio_settings");
    // The record is kept as a JSON string inside a JSON value, hence the second parse. Anything
    // but a string gives null, and malformed text makes the parse throw.
    return text && text->is_string() ? nlohmann::json::parse(text->get<std::string>()) : nlohmann::json();
  }

  QuatrimaStatePtr snapshot = QuatrimaState::initial();
  int notifications = 0;
  bool isDisposed = false;
  bool storeHeld = true;
  bool failStartOnBoot = false;
  FailingPreferenceStore store;
  std::vector<std::string> log;
  // Must stay below `log`: members are built in declaration order, and the engine takes a
  // reference to it.
  RecordingMedia engine{log};

 private:
  qtk::Future<void> logged(std::string call) {
    log.push_back(std::move(call));
    return qtk::Future<void>::ready();
  }
};

}  // namespace quatrima::test
