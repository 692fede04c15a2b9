#include "app/services/media/received_level.h"

#include <algorithm>

namespace quatrima::media {

void ReceivedLevel::heard(double peak, double meanSquare, double seconds, double now) {
  // A report after a quiet gap: the gap up to where this report's own interval begins was
  // silence, and was read as such meanwhile, so the counters take it for good.
  if (heardAny_ && quiet(now)) totalSeconds_ += std::max(0.0, now - seconds - countedUntil_);
  heardAny_ = true;
  peak_ = peak;
  totalEnergy_ += meanSquare * seconds;
  totalSeconds_ += seconds;
  lastHeardAt_ = now;
  countedUntil_ = std::max(countedUntil_, now);
}

double ReceivedLevel::peak(double now) const { return quiet(now) ? 0 : peak_; }

double ReceivedLevel::silenceUntil(double now) const {
  return heardAny_ && quiet(now) ? std::max(0.0, now - countedUntil_) : 0;
}

AudioEnergy ReceivedLevel::energy(double now) const { return {totalEnergy_, totalSeconds_ + silenceUntil(now)}; }

}  // namespace quatrima::media
