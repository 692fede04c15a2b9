// Plays the microphone back to the speakers and measures its level: the device side of the
// microphone test. GstMicLoopback does it with GStreamer; tests use a fake.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "toolkit/async/future.h"

namespace quatrima {

struct MicLoopbackRequest {
  std::string inputDeviceId;   // empty: the system default
  std::string outputDeviceId;  // empty: the system default
  double gain = 1.0;           // capture volume, 0..2
  // A processed test runs the capture through the voice settings (echo cancellation, noise
  // suppression, automatic gain, high-pass filter); a raw one does not.
  bool processed = false;
  bool noiseSuppression = true;
  bool autoGain = true;
};

class MicLoopback {
 public:
  virtual ~MicLoopback() = default;

  // Completes once the capture plays back; fails with a readable reason when either device
  // cannot be opened. Called once.
  virtual qtk::Future<void> start(MicLoopbackRequest request) = 0;
  // Releases both devices at once; safe at any time, also while starting, and more than once.
  virtual void stop() = 0;
  // The loudest linear sample level (0..1) measured since the previous call; 0 when none.
  virtual double takeAudioLevel() = 0;
};

using MicLoopbackFactory = std::function<std::shared_ptr<MicLoopback>()>;

}  // namespace quatrima
