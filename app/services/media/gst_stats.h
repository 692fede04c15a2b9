// webrtcbin's statistics as the W3C model's reports: each structure of its "get-stats" answer
// becomes one report, its field names in the model's spelling ("packets-received" becomes
// "packetsReceived"), enumerations as their names.
#pragma once

#include <gst/gst.h>

#include <vector>

#include "app/services/media/media_types.h"

namespace quatrima::media::gst {

std::vector<StatsReport> statsReportsOf(const GstStructure* answer);

}  // namespace quatrima::media::gst
