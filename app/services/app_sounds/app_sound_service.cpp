#include "app/services/app_sounds/app_sound_service.h"

namespace quatrima {

AppSoundService::AppSoundService(std::filesystem::path assetFolder, PlayerFactory makePlayer)
    : assetFolder_(std::move(assetFolder)), makePlayer_(std::move(makePlayer)) {}

AppSoundService::~AppSoundService() { dispose(); }

bool AppSoundService::play(AppSound sound, bool appSoundsOn) {
  if (!appSoundsOn || disposed_ || playing_.size() >= kMaxPlayingAtOnce) return false;
  std::unique_ptr<AudioPlayer> player = makePlayer_();
  if (!player) return false;
  const std::uint64_t id = nextId_++;
  AudioPlayer& started = *player;
  playing_.emplace(id, std::move(player));
  // Players report completion on a later loop turn, and every player still held is released
  // before this service goes away, so `this` is alive whenever this runs.
  started.setOnComplete([this, id] { finished(id); });
  if (!started.play(assetFolder_ / sound.asset, sound.volume, AudioPlayMode::lowLatency)) {
    finished(id);
    return false;
  }
  return true;
}

void AppSoundService::finished(std::uint64_t id) { playing_.erase(id); }

void AppSoundService::dispose() {
  disposed_ = true;
  // Moved out first: a player's destructor must not find itself in a map being cleared.
  auto players = std::move(playing_);
  playing_.clear();
  players.clear();
}

}  // namespace quatrima
