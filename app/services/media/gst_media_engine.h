// The media engine on GStreamer 1.22 (webrtcbin with libnice, Opus, VP8): the one the program
// attaches. Made on the GLib main loop's thread; everything it reports arrives on that loop.
#pragma once

#include <memory>

#include "app/services/media/media_engine.h"
#include "app/services/media/media_engine_settings.h"

namespace quatrima::media {

std::shared_ptr<MediaEngine> makeGstMediaEngine(MediaEngineSettings settings);

}  // namespace quatrima::media
