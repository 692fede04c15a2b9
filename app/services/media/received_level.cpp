#include "app/services/media/received_level.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace quatrima::media {

namespace {

template <class Sample>
SampleLevel levelOf(const std::uint8_t* data, std::size_t size, int channels, double fullScale) {
  SampleLevel level;
  const std::size_t count = size / sizeof(Sample);
  level.frames = count / static_cast<std::size_t>(channels);
  if (level.frames == 0) return level;
  // Voice has one or two channels: no allocation on the streaming thread for those.
  double few[8] = {};
  std::vector<double> many;
  if (channels > 8) many.assign(static_cast<std::size_t>(channels), 0.0);
  double* squares = channels > 8 ? many.data() : few;
  for (std::size_t i = 0; i < level.frames * static_cast<std::size_t>(channels); ++i) {
    Sample sample;
    std::memcpy(&sample, data + i * sizeof(Sample), sizeof(Sample));
    const double value = static_cast<double>(sample) / fullScale;
    level.peak = std::max(level.peak, std::fabs(value));
    squares[i % static_cast<std::size_t>(channels)] += value * value;
  }
  for (int channel = 0; channel < channels; ++channel) {
    level.meanSquare = std::max(level.meanSquare, squares[channel] / static_cast<double>(level.frames));
  }
  return level;
}

}  // namespace

SampleLevel levelOfSamples(const std::uint8_t* data, std::size_t size, const AudioLayout& layout) {
  if (data == nullptr || layout.channels <= 0) return {};
  switch (layout.format) {
    case SampleFormat::S16: return levelOf<std::int16_t>(data, size, layout.channels, 32768.0);
    case SampleFormat::F32: return levelOf<float>(data, size, layout.channels, 1.0);
    case SampleFormat::None: break;
  }
  return {};
}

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
