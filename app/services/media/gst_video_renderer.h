// The GStreamer engine's video renderer: it listens to the frame hub of its source's first video
// track (a local capture's preview or a received stream) and plays the source's remote audio
// tracks at its volume, the way the audio renderer does.
#pragma once

#include <memory>

#include "app/services/media/media_engine.h"

namespace quatrima::media::gst {

std::shared_ptr<VideoRenderer> makeVideoRenderer();

}  // namespace quatrima::media::gst
