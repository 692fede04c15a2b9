/*
 * Turns raw WebRTC statistics reports into connection figures and a short Turkish quality line.
 * The sampler reads one connection's reports, compares their counters with those of its previous
 * call, and yields a sample in which a figure that could not be measured stays empty. Samples are
 * folded into totals, from which the summary picks verdict, level, route and text. The sampler
 * keeps state between calls, so its interval figures hold only if it is fed the same connection in
 * time order. Concealed audio samples are summed separately, without that state.
 */
#include "app/services/client/voice/connection_quality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "app/models/date_time.h"

namespace quatrima {

// Accepts a JSON number or a text that is a number from start to end. "12.5" gives 12.5, while
// "12ms", "nan", a boolean and a missing key give nothing.
std::optional<double> statsNumber(const nlohmann::json& values, const char* key) {
  if (!values.is_object()) return std::nullopt;
  const auto found = values.find(key);
  if (found == values.end()) return std::nullopt;
  double value = 0;
  if (found->is_number()) {
    value = found->get<double>();
  } else if (found->is_string()) {
    const std::string& text = found->get_ref<const std::string&>();
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // For an empty text strtod stops at the start, which is also the end, so the pointer check
    // alone would accept it as 0.
    if (text.empty() || end != text.c_str() + text.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

namespace {

std::string textOf(const nlohmann::json& values, const char* key) {
  if (!values.is_object()) return {};
  const auto found = values.find(key);
  return found != values.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool trueAt(const nlohmann::json& values, const char* key) {
  const auto found = values.find(key);
  return found != values.end() && found->is_boolean() && found->get<bool>();
}

// "mediaType" is read only when "kind" is absent; a "kind" that is not text gives an empty string.
std::string kindOf(const media::StatsReport& report) {
  if (report.values.is_object() && report.values.contains("kind")) return textOf(report.values, "kind");
  return textOf(report.values, "mediaType");
}

// Keeps the highest value seen. An unset figure counts as 0 but becomes set, so a measured 0
// differs from no measurement.
void raise(std::optional<double>& figure, double value) { figure = std::max(figure.value_or(0), value); }

constexpr const char* kCounters[] = {"packetsLost", "packetsReceived", "bytesReceived", "framesDecoded", "framesEncoded"};

// Fixed-point text without the locale (a Turkish locale writes "0,5").
std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text(buffer);
  std::replace(text.begin(), text.end(), ',', '.');
  // A small negative value can round to zero and keep its sign: -0.04 with one decimal prints
  // "-0.0" and is returned as "0.0".
  return text == "-0" || text == "-0.0" ? text.substr(1) : text;
}

nlohmann::ordered_json optionalJson(const std::optional<double>& value) {
  // A default-constructed JSON value is null, so an unmeasured figure appears as null and its key
  // is not left out.
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

}  // namespace

nlohmann::ordered_json QualitySample::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["sampledAt"] = formatIso8601Utc(sampledAt);
  json["rttMs"] = optionalJson(rttMs);
  json["jitterMs"] = optionalJson(jitterMs);
  json["route"] = route ? nlohmann::ordered_json(*route) : nlohmann::ordered_json();
  json["intervalLost"] = optionalJson(intervalLost);
  json["intervalReceived"] = optionalJson(intervalReceived);
  json["packetLossPercent"] = optionalJson(packetLossPercent);
  json["bitrateKbps"] = optionalJson(bitrateKbps);
  json["videoFps"] = optionalJson(videoFps);
  return json;
}

// Takes the key names toJson writes; an unknown key counts as absent.
bool QualitySample::has(const std::string& key) const {
  if (key == "sampledAt") return true;
  if (key == "rttMs") return rttMs.has_value();
  if (key == "jitterMs") return jitterMs.has_value();
  if (key == "route") return route.has_value();
  if (key == "intervalLost") return intervalLost.has_value();
  if (key == "intervalReceived") return intervalReceived.has_value();
  if (key == "packetLossPercent") return packetLossPercent.has_value();
  if (key == "bitrateKbps") return bitrateKbps.has_value();
  if (key == "videoFps") return videoFps.has_value();
  return false;
}

// Route, round trip and jitter come from the current reports alone. Loss and bitrate need the
// counters of the previous call, so the first call leaves them empty and only stores its counters.
QualitySample ConnectionQualitySampler::sample(const std::vector<media::StatsReport>& reports,
                                               std::chrono::steady_clock::time_point now,
                                               std::chrono::system_clock::time_point wallNow) {
  QualitySample result;
  result.sampledAt = wallNow;
  std::map<std::string, const media::StatsReport*> byId;
  // The map points into the caller's vector and is used only during this call. If an id occurs
  // twice, the first report stays.
  for (const media::StatsReport& report : reports) byId.emplace(report.id, &report);

  std::set<std::string> selectedIds;
  for (const media::StatsReport& report : reports) {
    if (report.type != "transport") continue;
    const std::string id = textOf(report.values, "selectedCandidatePairId");
    if (!id.empty()) selectedIds.insert(id);
  }
  std::vector<const media::StatsReport*> pairs;
  for (const media::StatsReport& report : reports) {
    if (report.type != "candidate-pair") continue;
    // The pairs named by the transport reports decide. Only when no transport names one does a
    // pair count by its own state, and it must then have succeeded and be nominated or selected.
    const bool chosen = selectedIds.empty()
                            ? textOf(report.values, "state") == "succeeded" &&
                                  (trueAt(report.values, "nominated") || trueAt(report.values, "selected"))
                            : selectedIds.count(report.id) != 0;
    if (chosen) pairs.push_back(&report);
  }
  const auto relayed = [&](const std::string& candidateId) {
    const auto found = byId.find(candidateId);
    // A candidate id that is empty or has no report counts as not relayed.
    return found != byId.end() && textOf(found->second->values, "candidateType") == "relay";
  };
  for (const media::StatsReport* pair : pairs) {
    const bool relay = relayed(textOf(pair->values, "localCandidateId")) || relayed(textOf(pair->values, "remoteCandidateId"));
    // One relayed pair is enough: once the route is "TURN", a later direct pair does not set it
    // back.
    result.route = relay || result.route == "TURN" ? "TURN" : "P2P";
    // The report gives seconds, so 0.045 becomes 45 ms. With several pairs the slowest counts.
    if (const auto rtt = statsNumber(pair->values, "currentRoundTripTime"); rtt && *rtt >= 0) raise(result.rttMs, *rtt * 1000);
  }

  // The steady clock measures the interval, so a change of the system time can't distort the
  // rates. The wall clock only labels the sample.
  const double elapsed = sampledAt_ ? std::chrono::duration<double>(now - *sampledAt_).count() : 0.0;
  std::map<std::string, std::map<std::string, double>> counters;
  double lost = 0, received = 0, bytes = 0;
  bool intervalMeasured = false, bytesMeasured = false;
  for (const media::StatsReport& report : reports) {
    const std::string kind = kindOf(report);
    const auto previous = previous_.find(report.id);
    const std::map<std::string, double>* before = previous != previous_.end() ? &previous->second : nullptr;
    std::map<std::string, double> mine;
    for (const char* name : kCounters) {
      const auto value = statsNumber(report.values, name);
      if (!value) continue;
      // The lost count may be negative, since duplicate packets count as received; for the other
      // counters a negative value is dropped.
      if (std::string_view(name) != "packetsLost" && *value < 0) continue;
      mine[name] = *value;
    }
    // Gives the old and the new value of a counter, or nothing when either is missing, so that a
    // stream seen for the first time adds no interval.
    const auto both = [&](const char* name) -> std::optional<std::pair<double, double>> {
      if (before == nullptr) return std::nullopt;
      const auto old = before->find(name);
      const auto fresh = mine.find(name);
      if (old == before->end() || fresh == mine.end()) return std::nullopt;
      return std::pair{old->second, fresh->second};
    };
    if (report.type == "inbound-rtp" && kind == "audio") {
      if (const auto jitter = statsNumber(report.values, "jitter"); jitter && *jitter >= 0) raise(result.jitterMs, *jitter * 1000);
      if (elapsed > 0 && before != nullptr) {
        const auto packets = both("packetsReceived");
        const auto losses = both("packetsLost");
        // A received count that went down means the counter started over, so the report is left
        // out of this interval. A falling lost count adds 0, because late packets can lower it.
        if (packets && losses && packets->second >= packets->first) {
          lost += std::max(0.0, losses->second - losses->first);
          received += packets->second - packets->first;
          intervalMeasured = true;
        }
        if (const auto octets = both("bytesReceived"); octets && octets->second >= octets->first) {
          bytes += octets->second - octets->first;
          bytesMeasured = true;
        }
      }
    }
    if (kind == "video" && (report.type == "inbound-rtp" || report.type == "outbound-rtp")) {
      std::optional<double> fps = statsNumber(report.values, "framesPerSecond");
      // Without a reported rate it is worked out from the frame counter: 300 frames before and 360
      // now, 2 s apart, give 30.
      if (!fps && elapsed > 0) {
        const auto frames = both(report.type == "inbound-rtp" ? "framesDecoded" : "framesEncoded");
        if (frames && frames->second >= frames->first) fps = (frames->second - frames->first) / elapsed;
      }
      if (fps && *fps >= 0) raise(result.videoFps, *fps);
    }
    // This moves the map that the helper above reads, so it has to stay after the last use of that
    // helper.
    if (!mine.empty()) counters[report.id] = std::move(mine);
  }
  // The whole map is replaced, so a report that has vanished is forgotten and starts without a
  // previous value if it returns.
  previous_ = std::move(counters);
  sampledAt_ = now;

  if (intervalMeasured) {
    result.intervalLost = lost;
    result.intervalReceived = received;
    // With 10 lost and 190 received this is 10 / 200, or 5 %. If no packet was due in the
    // interval, the percentage stays empty although both counts are set to 0.
    if (lost + received > 0) result.packetLossPercent = lost / (lost + received) * 100;
  }
  // 20000 bytes in 2 s are 160000 bits, or 80 kbit/s. bytesMeasured is set only when elapsed is
  // above 0, so this can't divide by zero.
  if (bytesMeasured) result.bitrateKbps = bytes * 8 / elapsed / 1000;
  return result;
}

// Round trip and jitter keep the worst value, while packets and bitrate are summed. The any flags
// record whether a figure was measured at all, since a missing one enters as 0. This method does
// not change counted, which summarizeQuality reads as "still connecting" when it is 0.
void QualityTotals::add(const QualitySample& sample) {
  rttMs = std::max(rttMs, sample.rttMs.value_or(0));
  jitterMs = std::max(jitterMs, sample.jitterMs.value_or(0));
  lost += sample.intervalLost.value_or(0);
  received += sample.intervalReceived.value_or(0);
  bitrateKbps += sample.bitrateKbps.value_or(0);
  relay = relay || sample.route == "TURN";
  anyRtt = anyRtt || sample.rttMs.has_value();
  anyLoss = anyLoss || sample.packetLossPercent.has_value();
  anyRoute = anyRoute || sample.route.has_value();
}

QualitySummary summarizeQuality(const QualityTotals& totals) {
  QualitySummary summary;
  // Loss is weighted by packets, not averaged over samples: 10 lost of 100 and 0 of 900 give 1 %,
  // not 5 %.
  summary.lossPercent = totals.lost + totals.received > 0 ? totals.lost / (totals.lost + totals.received) * 100 : 0;
  std::string verdict;
  if (totals.counted == 0) {
    verdict = "Bağlanıyor";
  } else if (!totals.anyRtt && !totals.anyLoss) {
    verdict = "Ölçülüyor";
  } else if (summary.lossPercent > 8 || totals.rttMs > 220) {
    verdict = "Zayıf";
  } else if (summary.lossPercent > 3 || totals.rttMs > 120) {
    verdict = "Orta";
  } else {
    verdict = "İyi";
  }
  // Connecting and measuring both become "idle".
  summary.level = verdict == "İyi" ? "good" : verdict == "Orta" ? "warn" : verdict == "Zayıf" ? "bad" : "idle";
  if (totals.counted == 0) {
    summary.route = "Bağlanıyor";
  } else if (!totals.anyRoute) {
    summary.route = "Ölçülüyor";
  } else {
    summary.route = totals.relay ? "TURN" : "P2P";
  }
  if (totals.counted == 0) {
    summary.text = "Ses bağlantısı kuruluyor…";
  } else {
    // A round trip of 45.4 ms with 1 % loss on a direct route reads "Kalite: İyi • 45 ms • %1.0
    // kayıp • P2P". A dash stands for a figure that was not measured, so it is not mistaken for 0.
    summary.text = "Kalite: " + verdict + " • " + (totals.anyRtt ? fixed(std::round(totals.rttMs), 0) : "—") + " ms • %" +
                   (totals.anyLoss ? fixed(summary.lossPercent, 1) : "—") + " kayıp • " + summary.route;
  }
  return summary;
}

// Adds up the running totals of all incoming audio reports; those without a usable number are
// skipped.
std::int64_t concealedAudioSamples(const std::vector<media::StatsReport>& reports) {
  std::int64_t total = 0;
  for (const media::StatsReport& report : reports) {
    if (report.type != "inbound-rtp" || kindOf(report) != "audio") continue;
    const auto value = statsNumber(report.values, "concealedSamples");
    if (!value) continue;
    // The limit lies just below 2^53, up to which a double holds every whole number exactly, and
    // well inside the range of the 64-bit result.
    if (std::fabs(*value) > 9e15) throw std::range_error("concealedSamples out of range");
    total += static_cast<std::int64_t>(std::llround(*value));
  }
  return total;
}

}  // namespace quatrima
