// What the engine tests share: engines that gather on loopback only, and the received level on
// the speaking meter's scale.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/services/media/media_engine_settings.h"
#include "app/services/media/media_types.h"

namespace quatrima::media::test_support {

// The speaking threshold on the meter's scale (a report's audioLevel times 6).
inline constexpr double kSpeakingThreshold = 0.035;

// Engine settings for tests: ICE on 127.0.0.1, diagnostics into `records` when given.
inline MediaEngineSettings loopbackSettings(std::vector<nlohmann::json>* records = nullptr) {
  MediaEngineSettings settings;
  settings.loopbackIceOnly = true;
  settings.record = [records](const std::string& category, const std::string& message, const std::string& level,
                              const nlohmann::json& details) {
    if (records != nullptr) {
      records->push_back({{"category", category}, {"message", message}, {"level", level}, {"details", details}});
    }
  };
  return settings;
}

// The received audio level on the meter's scale, from the "inbound-rtp" audio report.
inline std::optional<double> receivedLevel(const std::vector<StatsReport>& reports) {
  for (const StatsReport& report : reports) {
    if (report.type == "inbound-rtp" && report.values.value("kind", "") == "audio" && report.values.contains("audioLevel")) {
      return report.values["audioLevel"].get<double>() * 6;
    }
  }
  return std::nullopt;
}

}  // namespace quatrima::media::test_support
