// Plays the app sounds: a new player per sound, kept while it plays and released as soon as it
// has ended or could not start, so that nothing outlives its sound and `dispose` can stop
// whatever still plays.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "app/services/app_sounds/app_sounds.h"
#include "app/services/app_sounds/audio_player.h"

namespace quatrima {

class AppSoundService {
 public:
  using PlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;

  // Sounds are files under `assetFolder` (the app's "assets" folder).
  explicit AppSoundService(std::filesystem::path assetFolder, PlayerFactory makePlayer = makeGstAudioPlayer);
  ~AppSoundService();
  AppSoundService(const AppSoundService&) = delete;
  AppSoundService& operator=(const AppSoundService&) = delete;

  // Sounds playing at the same time at most. Each player holds its own pipeline, threads and a
  // connection to the sound server, so a burst of messages must not open one per message.
  static constexpr std::size_t kMaxPlayingAtOnce = 8;

  // Starts `sound` in the low-latency mode and returns at once. Nothing happens when the
  // user's app-sound switch is off, after `dispose`, or while kMaxPlayingAtOnce sounds play.
  // False when no sound started.
  bool play(AppSound sound, bool appSoundsOn);

  // Players still playing.
  std::size_t playingCount() const { return playing_.size(); }

  // Stops and releases every player; later sounds are ignored.
  void dispose();

 private:
  void finished(std::uint64_t id);

  std::filesystem::path assetFolder_;
  PlayerFactory makePlayer_;
  std::map<std::uint64_t, std::unique_ptr<AudioPlayer>> playing_;
  std::uint64_t nextId_ = 1;
  bool disposed_ = false;
};

}  // namespace quatrima
