// A received voice's meter, read when asked instead of reporting. A `level` element posts a
// bus message every report, and each one woke the main loop: 50 a second for every peer (400 at
// 8), to update figures the speaking rule reads only on its own tick. This meter sits on the
// decoded stream as a pad probe: each buffer is a report of its own (20 ms for an Opus frame,
// so, as with the meter's 20 ms interval before, a report never carries the end of a voice into
// the next one after a silence), folded into a `ReceivedLevel` on the streaming thread, and the
// track reads it on the loop. The mutex is held only to fold one buffer or to read.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <mutex>

#include "app/services/media/received_level.h"

namespace quatrima::media::gst {

class ReceivedMeter {
 public:
  // Meters what passes `pad` (decoded audio) until the pad goes; the probe keeps the meter alive.
  static std::shared_ptr<ReceivedMeter> attachTo(GstPad* pad);

  // Read on a monotonic clock (seconds), as `ReceivedLevel` reads.
  double peak(double now) const;
  AudioEnergy energy(double now) const;
  void reset();

 private:
  static GstPadProbeReturn onData(GstPad* pad, GstPadProbeInfo* info, gpointer data);
  void heard(const SampleLevel& level, double seconds, double now);

  mutable std::mutex mutex_;
  ReceivedLevel level_;  // guarded by mutex_
  // The stream's sample layout, touched only by the streaming thread.
  AudioLayout layout_;
};

}  // namespace quatrima::media::gst
