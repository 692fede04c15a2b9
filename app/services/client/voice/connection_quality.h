// The connection quality of the voice mesh from the WebRTC statistics: one sampler per peer
// connection condenses its reports into a sample (round trip, jitter, loss and bitrate since the
// previous sample, route, video frame rate), and the samples of every peer fold into the
// summary the voice-health card and the diagnostics show ("Kalite: İyi • 43 ms • %0.5 kayıp •
// P2P"). Pure: no engine, no clock of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/media/media_types.h"

namespace quatrima {

// A statistics value as a number: a number, or a text that spells a decimal number; infinite
// and not-a-number values count as missing.
std::optional<double> statsNumber(const nlohmann::json& values, const char* key);

// One peer's sample; a missing figure could not be measured in this sample.
struct QualitySample {
  std::chrono::system_clock::time_point sampledAt;
  std::optional<double> rttMs;
  std::optional<double> jitterMs;
  std::optional<std::string> route;  // "TURN" or "P2P"; none while no pair is selected
  std::optional<double> intervalLost;
  std::optional<double> intervalReceived;
  std::optional<double> packetLossPercent;
  std::optional<double> bitrateKbps;
  std::optional<double> videoFps;

  // The nine keys in their order, numbers or null, "sampledAt" as ISO 8601 in UTC.
  nlohmann::ordered_json toJson() const;
  // Whether the figure named by its key is measured.
  bool has(const std::string& key) const;
};

class ConnectionQualitySampler {
 public:
  // Samples `reports` taken at `now` (`wallNow` is the same instant on the wall clock) against
  // the counters of the previous sample, which these replace.
  QualitySample sample(const std::vector<media::StatsReport>& reports, std::chrono::steady_clock::time_point now,
                       std::chrono::system_clock::time_point wallNow);

 private:
  std::map<std::string, std::map<std::string, double>> previous_;
  std::optional<std::chrono::steady_clock::time_point> sampledAt_;
};

// What one pass adds up over the peers it sampled.
struct QualityTotals {
  int counted = 0;          // peers counted as connected
  double rttMs = 0;         // the largest
  double jitterMs = 0;      // the largest
  double lost = 0;          // summed
  double received = 0;      // summed
  double bitrateKbps = 0;   // summed
  std::int64_t concealed = 0;
  bool relay = false;
  // Whether any stored sample holds a round trip, a loss figure, a route.
  bool anyRtt = false;
  bool anyLoss = false;
  bool anyRoute = false;

  // Folds one sample in (the sample is also kept, so its presence flags count).
  void add(const QualitySample& sample);
};

struct QualitySummary {
  std::string text;
  std::string level;  // "good", "warn", "bad" or "idle"
  std::string route;
  double lossPercent = 0;
};

// The verdict of a measured pass: "Bağlanıyor", "Ölçülüyor", "Zayıf", "Orta" or "İyi", with the
// text, level and route the snapshot shows.
QualitySummary summarizeQuality(const QualityTotals& totals);

// The "concealedSamples" of the received audio reports, rounded and summed.
std::int64_t concealedAudioSamples(const std::vector<media::StatsReport>& reports);

}  // namespace quatrima
