/*
 * Turns counters that only accumulate into a momentary level by subtracting the reading last
 * stored under the same key. A statistics report is first reduced to such a pair of counters, or
 * else to its peak.
 */
#include "app/services/client/voice/speaking_levels.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/services/client/voice/connection_quality.h"

namespace quatrima {
namespace {

// NaN would pass through clamp unchanged, so values that are not finite become 0.
double unit(double level) { return std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0; }

}  // namespace

double ActivityLevels::energyLevel(const std::string& key, double totalEnergy, double totalSeconds) {
  if (!(totalSeconds > 0)) return 0;
  const auto found = previous_.find(key);
  const bool known = found != previous_.end();
  const Reading before = known ? found->second : Reading{};
  // Stored before the checks below, so after counters restart lower, this reading gives 0 and the
  // next one measures from the new start.
  previous_[key] = Reading{totalEnergy, totalSeconds};
  if (!known) return 0;
  const double energy = totalEnergy - before.energy;
  const double seconds = totalSeconds - before.seconds;
  if (!(energy > 0) || !(seconds > 0)) return 0;
  // An energy gain of 0.00002 over 0.5 s is 0.00004, times 1600 is 0.064.
  return unit(energy / seconds * 1600);
}

double ActivityLevels::reportLevel(const std::string& key, const nlohmann::json& values) {
  if (!values.is_object()) return 0;
  const std::optional<double> energy = statsNumber(values, "totalAudioEnergy");
  std::optional<double> seconds = statsNumber(values, "totalSamplesDuration");
  if (!seconds) seconds = statsNumber(values, "totalAudioDuration");
  if (energy && seconds) return energyLevel(key, *energy, *seconds);
  // A stack that reports only the peak: the peak's scale is about six times smaller.
  if (const std::optional<double> peak = statsNumber(values, "audioLevel")) return unit(*peak * 6);
  return 0;
}

void ActivityLevels::forgetPrefix(const std::string& prefix) {
  // An empty prefix matches each key and so forgets everything.
  std::erase_if(previous_, [&](const auto& entry) { return entry.first.starts_with(prefix); });
}

}  // namespace quatrima
