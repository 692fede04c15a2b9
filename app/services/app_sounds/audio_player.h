// A player for one short sound file. Each sound gets its own player, so sounds overlap instead
// of queueing; the player is released when its sound has ended.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace quatrima {

enum class AudioPlayMode {
  // Ordinary buffering, for longer playback.
  media,
  // Small output buffers so a notification sound starts at once.
  lowLatency,
};

class AudioPlayer {
 public:
  virtual ~AudioPlayer() = default;  // stops playback and releases every resource

  // Called once on the event loop, after the call that reported it, when the sound has ended
  // or playback failed after it had started. Set it before `play`.
  virtual void setOnComplete(std::function<void()> onComplete) = 0;

  // Starts playing `file` at `volume` (0..1, clamped). False when it cannot start (a missing
  // file, no audio output); then the completion is never reported.
  virtual bool play(const std::filesystem::path& file, double volume, AudioPlayMode mode) = 0;
};

// The real player: GStreamer's playbin with a PulseAudio sink (PipeWire desktops serve the
// PulseAudio protocol too).
std::unique_ptr<AudioPlayer> makeGstAudioPlayer();

}  // namespace quatrima
