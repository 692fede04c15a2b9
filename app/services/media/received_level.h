// What a received voice's meter reads when its packets stop. The meter reports only on
// buffers that reach it, and nothing reaches it while the sender sends nothing (an encoder in
// discontinuous transmission during silence, a sender that stopped, a network gap), so its last
// reading would stand: a peer that fell silent would keep showing as speaking. Once no report
// came for `kQuietAfterSeconds` the voice reads as silence, and its counters count that silence
// for the time that passed, as the W3C totalAudioEnergy/totalSamplesDuration do for concealed
// silence. Pure (times are given), so the rule is tested without a pipeline.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/services/media/media_engine.h"

namespace quatrima::media {

// Decoded audio as a meter reads it: interleaved samples of one of these formats.
enum class SampleFormat { None, S16, F32 };
struct AudioLayout {
  SampleFormat format = SampleFormat::None;
  int channels = 0;
  int rate = 0;
};

// One buffer's figures as the `level` element reports them, linear (full scale 1): the loudest
// sample of any channel, and the mean square of the loudest channel.
struct SampleLevel {
  double peak = 0;
  double meanSquare = 0;
  std::size_t frames = 0;  // samples per channel
};
SampleLevel levelOfSamples(const std::uint8_t* data, std::size_t size, const AudioLayout& layout);

class ReceivedLevel {
 public:
  // Several missed reports of 20 ms each (a busy machine delivers decoded audio late), but the
  // speaking rule reads once a second and needs a voice that stopped to read silent well within.
  static constexpr double kQuietAfterSeconds = 0.2;

  // A meter report at `now` (seconds on a monotonic clock) covering the last `seconds`.
  void heard(double peak, double meanSquare, double seconds, double now);
  // The loudest sample of the last report, 0 once the voice went quiet.
  double peak(double now) const;
  // The counters, silence since the last report included once the voice went quiet. Never fall.
  AudioEnergy energy(double now) const;
  void reset() { *this = {}; }

 private:
  bool quiet(double now) const { return !heardAny_ || now - lastHeardAt_ >= kQuietAfterSeconds; }
  // The silence counted for a gap that lasted until `now`.
  double silenceUntil(double now) const;

  bool heardAny_ = false;
  double peak_ = 0;
  double totalEnergy_ = 0;
  double totalSeconds_ = 0;
  double lastHeardAt_ = 0;
  // The time up to which the counters account for; the reports after a gap only cover their own
  // interval, so the rest of the gap is counted as silence.
  double countedUntil_ = 0;
};

}  // namespace quatrima::media
