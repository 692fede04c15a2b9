// The microphone test's loopback with GStreamer on the sound server:
//   pulsesrc -> [webrtcdsp] -> volume -> level -> [webrtcechoprobe] -> pulsesink
// The level element reports the peak every 50 ms; the bus is watched on the GLib main loop, so
// its reports arrive on the event loop like everything else. The state changes run on the loop
// too: the local sound server opens and closes streams within milliseconds, and doing it here
// means a stop can never race a start.
#pragma once

#include <memory>

#include "app/services/audio/mic_loopback.h"

namespace quatrima {

class GstMicLoopback final : public MicLoopback {
 public:
  GstMicLoopback();
  ~GstMicLoopback() override;
  GstMicLoopback(const GstMicLoopback&) = delete;
  GstMicLoopback& operator=(const GstMicLoopback&) = delete;

  qtk::Future<void> start(MicLoopbackRequest request) override;
  void stop() override;
  double takeAudioLevel() override;

  static MicLoopbackFactory factory();

 private:
  struct Pipeline;
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace quatrima
