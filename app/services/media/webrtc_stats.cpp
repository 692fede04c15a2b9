#include "app/services/media/webrtc_stats.h"

#include <algorithm>

#include "app/services/media/sdp_facts.h"

namespace quatrima::media {
namespace {

std::optional<double> numberOf(const nlohmann::json& values, const char* key) {
  const auto it = values.find(key);
  if (it == values.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

void addLevels(nlohmann::json& values, const AudioLevelFigures& figures) {
  values["audioLevel"] = figures.audioLevel;
  values["totalAudioEnergy"] = figures.totalAudioEnergy;
  values["totalSamplesDuration"] = figures.totalSamplesDuration;
  values["trackIdentifier"] = figures.trackId;
}

}  // namespace

void completeWebrtcbinStats(std::vector<StatsReport>& reports, const StatsContext& context) {
  // Candidates: the id says which side a candidate is on (and the pairs point at ids); the
  // type webrtcbin gives is the other side's.
  for (StatsReport& report : reports) {
    if (report.type != "local-candidate" && report.type != "remote-candidate") continue;
    if (report.id.starts_with("ice-candidate-local")) report.type = "local-candidate";
    if (report.id.starts_with("ice-candidate-remote")) report.type = "remote-candidate";
  }

  // Round-trip time: measured from the peer's receiver reports on what this side sends.
  std::optional<double> roundTrip;
  for (const StatsReport& report : reports) {
    if (report.type != "remote-inbound-rtp") continue;
    if (const auto rtt = numberOf(report.values, "roundTripTime"); rtt && *rtt > 0) {
      roundTrip = std::max(roundTrip.value_or(0), *rtt);
    }
  }
  std::vector<std::string> selected;
  for (const StatsReport& report : reports) {
    if (report.type != "transport") continue;
    if (const auto it = report.values.find("selectedCandidatePairId"); it != report.values.end() && it->is_string()) {
      selected.push_back(it->get<std::string>());
    }
  }
  for (StatsReport& report : reports) {
    if (report.type != "candidate-pair" || std::find(selected.begin(), selected.end(), report.id) == selected.end()) continue;
    report.values["state"] = "succeeded";
    report.values["nominated"] = true;
    if (roundTrip) report.values["currentRoundTripTime"] = *roundTrip;
  }

  // Received streams: the kind and the levels of the media line their SSRC belongs to.
  std::vector<StatsReport*> inboundAudio;
  for (StatsReport& report : reports) {
    if (report.type != "inbound-rtp") continue;
    const auto ssrc = numberOf(report.values, "ssrc");
    const auto mid = ssrc ? midOfSsrc(context.remoteSdp, static_cast<unsigned>(*ssrc)) : std::nullopt;
    if (mid) {
      if (const auto kind = mediaKindOfMid(context.remoteSdp, *mid)) report.values["kind"] = *kind;
      report.values["mid"] = *mid;
      for (const AudioLevelFigures& figures : context.received) {
        if (figures.mid == *mid) addLevels(report.values, figures);
      }
    }
    if (report.values.value("kind", "") == "audio") inboundAudio.push_back(&report);
  }
  // A peer that announces no SSRCs: one received audio stream can still be told apart.
  if (inboundAudio.size() == 1 && context.received.size() == 1 && !inboundAudio.front()->values.contains("audioLevel")) {
    // The stream that carries packets is the received one.
    addLevels(inboundAudio.front()->values, context.received.front());
  }

  for (const AudioLevelFigures& figures : context.sent) {
    StatsReport source;
    source.id = "media-source-" + figures.trackId;
    source.type = "media-source";
    source.values = {{"kind", "audio"}};
    addLevels(source.values, figures);
    reports.push_back(std::move(source));
  }
}

}  // namespace quatrima::media
