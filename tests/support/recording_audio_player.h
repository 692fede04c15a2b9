// An app-sound player that records what it was asked to play instead of playing it, so client
// tests never sound into the test session's sink, where the real-playback tests listen.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/services/app_sounds/audio_player.h"

namespace quatrima::test {

struct SoundLog {
  // ("sounds/<file>", volume) of each sound started, in order.
  std::vector<std::pair<std::string, double>> played;
  // Whether a sound starts; false makes every play fail.
  bool starts = true;
};

class RecordingAudioPlayer final : public AudioPlayer {
 public:
  explicit RecordingAudioPlayer(std::shared_ptr<SoundLog> log) : log_(std::move(log)) {}
  void setOnComplete(std::function<void()>) override {}
  bool play(const std::filesystem::path& file, double volume, AudioPlayMode) override {
    log_->played.emplace_back(file.parent_path().filename().string() + "/" + file.filename().string(), volume);
    return log_->starts;
  }

 private:
  std::shared_ptr<SoundLog> log_;
};

}  // namespace quatrima::test
