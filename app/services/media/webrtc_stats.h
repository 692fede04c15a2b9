// webrtcbin's statistics brought to what readers of the W3C model expect: the candidate reports
// it labels the wrong way round put right, the selected pair's round-trip time taken from the
// peer's receiver reports (webrtcbin leaves the pair empty), received streams labelled with the
// kind of their media line (bundled streams all come out as "audio"), and the audio levels, which
// webrtcbin does not measure, added from the engine's own meters.
#pragma once

#include <string>
#include <vector>

#include "app/services/media/media_types.h"

namespace quatrima::media {

// One metered audio stream: a sent track (reported as "media-source") or a received one (its
// figures go onto the "inbound-rtp" of its media line).
struct AudioLevelFigures {
  std::string trackId;
  std::string mid;
  double audioLevel = 0;            // linear, 0..1
  double totalAudioEnergy = 0;      // sum of mean squares times seconds
  double totalSamplesDuration = 0;  // seconds
};

struct StatsContext {
  std::string remoteSdp;
  std::vector<AudioLevelFigures> sent;
  std::vector<AudioLevelFigures> received;
};

void completeWebrtcbinStats(std::vector<StatsReport>& reports, const StatsContext& context);

}  // namespace quatrima::media
