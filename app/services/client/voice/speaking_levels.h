// The speaking level of one metered audio stream, on the scale the speaking thresholds use: the
// mean square of the samples (0..1) since the previous reading, times 1600, clamped to 0..1. A
// level of 0.035 is about −46.6 dBFS of RMS and 0.025 about −48 dBFS. Each stream is read under
// its own key, and the first reading of a key only sets its starting point.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace quatrima {

// Levels above these count as speaking: the own microphone, and a peer's received voice.
inline constexpr double kLocalSpeakingThreshold = 0.035;
inline constexpr double kPeerSpeakingThreshold = 0.025;

class ActivityLevels {
 public:
  // The level between the previous counters stored under `key` and these (the energy summed
  // over the measured seconds), which are stored for the next reading. 0 without a previous
  // reading, when no time passed or when the energy did not grow.
  double energyLevel(const std::string& key, double totalEnergy, double totalSeconds);
  // The same read from one statistics report's values ("totalAudioEnergy" with
  // "totalSamplesDuration" or "totalAudioDuration"; numbers may come as numeric texts). A report
  // with only a peak "audioLevel" gives that peak times 6.
  double reportLevel(const std::string& key, const nlohmann::json& values);
  // Forgets every stored reading.
  void clear() { previous_.clear(); }
  // Forgets the readings of keys that start with `prefix` (a peer that went).
  void forgetPrefix(const std::string& prefix);

 private:
  struct Reading {
    double energy = 0;
    double seconds = 0;
  };
  std::map<std::string, Reading> previous_;
};

}  // namespace quatrima
