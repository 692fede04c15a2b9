// What the media engine is built with: the receive delay, where ICE gathers, and where it
// records diagnostics.
#pragma once

#include "app/services/media/media_types.h"

namespace quatrima::media {

// The jitter buffer's delay: what is received waits this long so that late packets can still
// be put in order. docs/architecture.md ("The media engine") gives the reasons for the default.
inline constexpr int kDefaultJitterBufferLatencyMs = 40;

// Set to "1" to gather ICE candidates on 127.0.0.1 only (tests, two clients on one machine);
// the default gathers on every interface.
inline constexpr const char* kLoopbackIceVariable = "QUATRIMA_ICE_LOOPBACK";

struct MediaEngineSettings {
  int jitterBufferLatencyMs = kDefaultJitterBufferLatencyMs;
  bool loopbackIceOnly = false;
  // Diagnostics (the "audio-device" warning, failed pipelines); may be empty.
  MediaRecorder record;

  // The defaults, with `loopbackIceOnly` from the environment.
  static MediaEngineSettings fromEnvironment();
};

}  // namespace quatrima::media
