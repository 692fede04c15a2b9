/*
 * Moves the audio and app settings between the client's state and the preference store. A save
 * changes the state first and builds the stored record from it afterwards, so the order of those
 * two steps matters. The loaders read through a store that is already held, while saving the
 * settings may open one. Code that resumes after a wait tests a copy of the shared alive_ flag
 * before it touches a member, because dispose or the destructor may have run meanwhile.
 */
#include "app/services/audio/audio_settings_service.h"

#include <cmath>

#include "app/services/audio/audio_settings_state.h"

namespace quatrima {
namespace {

// Scales closer than this count as equal: 1.0 and 1.00005 do, 1.0 and 1.001 do not.
constexpr double kOverlayScaleTolerance = 0.0001;

// The show-last-seen value in force: the signed-in user's, else the state's own.
bool shownLastSeen(const QuatrimaState& state) {
  return state.user() ? state.user()->showLastSeen : state.showLastSeen();
}

}  // namespace

AudioSettingsService::AudioSettingsService(AudioSettingsHost& host, MicTest& micTest)
    : host_(host), micTest_(micTest) {}

AudioSettingsService::~AudioSettingsService() { dispose(); }

// Asks for the held store, so loading does not open one as a side effect.
AudioSettings AudioSettingsService::_loadAudioSettings() const {
  const platform::PreferenceStore* store = host_.heldPreferences();
  return store ? AudioSettings::fromStored(store->get(kAudioSettingsKey)) : AudioSettings{};
}

UserVolumes AudioSettingsService::_loadUserVolumes() const {
  const platform::PreferenceStore* store = host_.heldPreferences();
  return store ? readUserVolumes(store->get(kUserVolumesKey)) : UserVolumes{};
}

double AudioSettingsService::_loadSoundStageVolume() const {
  const platform::PreferenceStore* store = host_.heldPreferences();
  // nullopt stands for the missing store, so readSoundStageVolume picks the value in that case
  // too.
  return readSoundStageVolume(store ? store->get(kSoundStageVolumeKey) : std::nullopt);
}

qtk::Future<void> AudioSettingsService::_saveAudioSettings() {
  platform::PreferenceStore& store = host_.openPreferences();
  // The record comes from the state, not from an argument, so callers must update the state before
  // calling.
  store.set(kAudioSettingsKey, audioSettingsOf(host_.state()).toStoredText());
  const qtk::Future<void> written = store.flush();
  co_await written;
}

qtk::Future<void> AudioSettingsService::saveAudioSettings(AudioSettings settings) {
  return runSave(std::move(settings));
}

qtk::Future<void> AudioSettingsService::runSave(AudioSettings given) {
  // This copy lives in the coroutine and stays readable after the service is gone. It is tested
  // before host_, which is itself a member.
  const std::shared_ptr<bool> alive = alive_;
  if (host_.state().micTestActive()) {
    const qtk::Future<void> stopping = micTest_.stopMicTest();
    co_await stopping;
    if (!*alive || host_.disposed()) co_return;
  }

  // Both old values must be read before updateState. Read later they would equal the new ones, and
  // the comparison that decides about the presence would find no change.
  const bool wasInvisible = host_.state().invisible();
  const bool lastSeenWasShown = shownLastSeen(host_.state());
  const AudioSettings settings = given.normalized();

  QuatrimaStateChanges changes = audioSettingsChanges(settings);
  // shownLastSeen prefers the user's value over the state's, so both have to change together or
  // the next save would compare against an outdated one.
  if (host_.state().user()) changes.user = host_.state().user()->copyWith(settings.showLastSeen);
  // The state changes ahead of the remaining waits, so a later step that fails leaves the new
  // values in place.
  host_.updateState(changes);

  const qtk::Future<void> shortcuts = host_.configureGlobalShortcuts();
  co_await shortcuts;
  if (!*alive || host_.disposed()) co_return;

  const qtk::Future<void> stored = _saveAudioSettings();
  co_await stored;
  if (!*alive || host_.disposed()) co_return;

  host_.announceRemoteGameAvailability();

  const qtk::Future<void> autostart = host_.applyStartOnBoot();
  co_await autostart;
  if (!*alive || host_.disposed()) co_return;

  const qtk::Future<void> routed = host_.media().applyOutputDevice();
  co_await routed;
  if (!*alive || host_.disposed()) co_return;

  if (settings.invisible != wasInvisible || settings.showLastSeen != lastSeenWasShown) {
    std::string presence = "offline";
    if (!settings.invisible) {
      const std::optional<QuatrimaUser>& user = host_.state().user();
      // A visible user needs a visible status: "offline" or no user becomes "online", while a
      // status such as "busy" is kept.
      presence = !user || user->presenceStatus == "offline" ? "online" : user->presenceStatus;
    }
    host_.setPresence(presence, settings.showLastSeen);
  }

  if (host_.media().hasLocalAudioStream()) {
    const qtk::Future<void> replaced = host_.media().replaceLocalAudioTrack();
    co_await replaced;
    if (!*alive || host_.disposed()) co_return;
  }

  host_.notify();
}

qtk::Future<void> AudioSettingsService::setOverlayEnabled(bool enabled, bool persist) {
  const std::shared_ptr<bool> alive = alive_;
  host_.updateState({.overlayEnabled = enabled});
  // Without persist nothing is awaited and the listeners are notified before the call returns.
  if (persist) {
    const qtk::Future<void> stored = _saveAudioSettings();
    co_await stored;
    if (!*alive) co_return;
  }
  host_.notify();
}

qtk::Future<void> AudioSettingsService::setOverlayScale(double scale) {
  if (host_.disposed()) return qtk::Future<void>::ready();
  const double normalized = normalizeOverlayScale(scale);
  if (std::abs(normalized - host_.state().overlayScale()) > kOverlayScaleTolerance) {
    host_.updateState({.overlayScale = nlohmann::json(normalized)});
    host_.notify();
  }
  return qtk::Future<void>::ready();
}

double AudioSettingsService::userVolume(const std::string& key) const {
  const double* stored = host_.state().userVolumes().find(key);
  // The pointer separates a missing entry from a stored 0, so a muted member stays at 0.
  return stored ? *stored : kDefaultUserVolume;
}

void AudioSettingsService::setUserVolume(const std::string& key, double volume) {
  // A volume of 250 is kept as 200. The state is updated before applyUserVolume, which is handed
  // just the key.
  const UserVolumeMap volumes = host_.state().userVolumes().with(key, clampUserVolume(volume));
  host_.updateState({.userVolumes = volumes});
  // The stored text covers the whole map, so the record is rebuilt with the other members' volumes
  // as well.
  UserVolumes record;
  for (const auto& [member, value] : volumes) record[member] = value;
  // The write may finish after the service is gone, so the flag guards host_. A failed write is
  // recorded, and the new volume stays in the state.
  _saveUserVolumes(record).then([this, alive = alive_](const qtk::Future<void>& saved) {
    if (saved.hasError() && *alive) {
      host_.record("audio-settings", "Kullanıcı ses seviyeleri kaydedilemedi.", "warning");
    }
  });
  const qtk::Future<void> applying = host_.media().applyUserVolume(key);
  applying.then([](const qtk::Future<void>&) {});  // the voice code reports its own failures
  host_.notify();
}

qtk::Future<void> AudioSettingsService::_saveUserVolumes(const UserVolumes& volumes) {
  platform::PreferenceStore* store = host_.heldPreferences();
  // A ready future without an error means the caller records no warning; the volume then lives in
  // the state alone.
  if (store == nullptr) return qtk::Future<void>::ready();
  store->set(kUserVolumesKey, userVolumesText(volumes));
  return store->flush();
}

}  // namespace quatrima
