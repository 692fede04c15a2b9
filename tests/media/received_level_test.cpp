// A received voice whose reports stop reads as silence, and its counters count that silence.
#include "app/services/media/received_level.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace quatrima::media {
namespace {

constexpr double kInterval = 0.05;

// A loud voice heard every 50 ms from t = 0.05 to t = 1.0.
ReceivedLevel loudForOneSecond() {
  ReceivedLevel level;
  for (int i = 1; i <= 20; ++i) level.heard(0.8, 0.25, kInterval, i * kInterval);
  return level;
}

TEST(ReceivedLevelTest, ReadsTheLastReportUntilReportsStopThenSilenceForTheTimeThatPassed) {
  const ReceivedLevel level = loudForOneSecond();
  struct Case {
    double at;
    double peak;
    double seconds;
  };
  const Case cases[] = {
      {1.0, 0.8, 1.0},   // just reported
      {1.15, 0.8, 1.0},  // a late report is no gap yet
      {1.25, 0.0, 1.25},  // quiet: silence since the last report
      {2.0, 0.0, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_DOUBLE_EQ(level.peak(c.at), c.peak);
    EXPECT_DOUBLE_EQ(level.energy(c.at).total, 0.25);
    EXPECT_NEAR(level.energy(c.at).seconds, c.seconds, 1e-9);
  }
}

TEST(ReceivedLevelTest, AVoiceThatComesBackKeepsTheSilenceCountedAndTheCountersNeverFall) {
  ReceivedLevel level = loudForOneSecond();
  const double readInGap = level.energy(1.9).seconds;
  level.heard(0.5, 0.04, kInterval, 2.0);
  EXPECT_DOUBLE_EQ(level.peak(2.0), 0.5);
  EXPECT_NEAR(level.energy(2.0).seconds, 2.0, 1e-9);
  EXPECT_GE(level.energy(2.0).seconds, readInGap);
  EXPECT_DOUBLE_EQ(level.energy(2.0).total, 0.25 + 0.04 * kInterval);
  // The energy over the gap reads as silence, as the speaking rule computes it.
  const AudioEnergy before = loudForOneSecond().energy(1.0);
  const AudioEnergy gap = loudForOneSecond().energy(1.8);
  EXPECT_DOUBLE_EQ((gap.total - before.total) / (gap.seconds - before.seconds), 0.0);
}

TEST(ReceivedLevelTest, ATrackNeverHeardReadsNothing) {
  const ReceivedLevel level;
  EXPECT_EQ(level.peak(5.0), 0.0);
  EXPECT_EQ(level.energy(5.0).seconds, 0.0);
  EXPECT_EQ(level.energy(5.0).total, 0.0);
}

template <class Sample>
std::vector<std::uint8_t> bytesOf(const std::vector<Sample>& samples) {
  std::vector<std::uint8_t> bytes(samples.size() * sizeof(Sample));
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// The figures the `level` element reported: peak over every channel, mean square of the
// loudest channel, full scale 1 (S16 by 32768).
TEST(SampleLevelTest, ReadsPeakAndMeanSquareOfTheLoudestChannelAsTheLevelElementDid) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    AudioLayout layout;
    double peak;
    double meanSquare;
    std::size_t frames;
  };
  const Case cases[] = {
      {"mono S16, full scale negative", bytesOf<std::int16_t>({-32768, 16384, 0, -16384}), {SampleFormat::S16, 1, 48000},
       1.0, (1.0 + 0.25 + 0 + 0.25) / 4, 4},
      // Left loud, right quiet: the mean square is the left's, not the two averaged.
      {"stereo S16", bytesOf<std::int16_t>({16384, 0, -16384, 3277}), {SampleFormat::S16, 2, 48000}, 0.5, 0.25, 2},
      {"stereo F32, loud right", bytesOf<float>({0.1f, -0.8f, 0.1f, 0.8f}), {SampleFormat::F32, 2, 48000}, 0.8, 0.64, 2},
      // A trailing partial frame is not read.
      {"partial frame", bytesOf<std::int16_t>({8192, 8192, 32767}), {SampleFormat::S16, 2, 48000}, 0.25, 0.0625, 1},
      {"unknown format", bytesOf<std::int16_t>({32767}), {SampleFormat::None, 1, 48000}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SampleLevel level = levelOfSamples(c.bytes.data(), c.bytes.size(), c.layout);
    EXPECT_NEAR(level.peak, c.peak, 1e-6);
    EXPECT_NEAR(level.meanSquare, c.meanSquare, 1e-6);
    EXPECT_EQ(level.frames, c.frames);
  }
}

}  // namespace
}  // namespace quatrima::media
