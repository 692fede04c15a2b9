// The device list and its changes read from the test session's real PulseAudio.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/services/audio/pulse_audio_device_source.h"
#include "audio/pulse_session.h"
#include "support/loop_pump.h"
#include "toolkit/async/scheduler.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using test::pumpFor;
using test::pumpUntil;

class PulseDeviceSourceTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::pulseAvailable()) GTEST_SKIP() << "no PulseAudio in this session";
  }

  qtk::Future<std::vector<MediaDeviceInfo>> read(AudioDeviceSource& source) {
    qtk::Future<std::vector<MediaDeviceInfo>> reading = source.enumerate();
    EXPECT_TRUE(pumpUntil([&] { return reading.isReady(); }, &loop.scheduler(), 20s)) << "the device list never came";
    return reading;
  }

  std::vector<MediaDeviceInfo> devices(AudioDeviceSource& source) {
    const auto reading = read(source);
    return reading.isReady() ? reading.get() : std::vector<MediaDeviceInfo>{};
  }

  qtk::ScopedVirtualScheduler loop;
};

bool has(const std::vector<MediaDeviceInfo>& devices, const MediaDeviceInfo& wanted) {
  return std::find(devices.begin(), devices.end(), wanted) != devices.end();
}

TEST_F(PulseDeviceSourceTest, ListsSinksAsOutputsAndTheirMonitorsAsInputsByTheSoundServersNames) {
  PulseAudioDeviceSource source;
  auto sink = std::make_unique<test::TestSink>("quatrima_listed", /*withTone=*/false);
  ASSERT_TRUE(sink->loaded());
  const std::string name = sink->name();
  // The names are what pulsesrc and pulsesink take as "device"; the labels the server's own.
  const MediaDeviceInfo output{name, "Null Output", "audiooutput"};
  const MediaDeviceInfo input{name + ".monitor", "Monitor of Null Output", "audioinput"};
  const auto listed = devices(source);
  EXPECT_TRUE(has(listed, output));
  EXPECT_TRUE(has(listed, input));
  const auto firstOutput = std::find_if(listed.begin(), listed.end(), [](const auto& d) { return d.kind == "audiooutput"; });
  EXPECT_TRUE(std::all_of(firstOutput, listed.end(), [](const auto& d) { return d.kind == "audiooutput"; }))
      << "inputs first, then outputs";

  sink.reset();
  const auto after = devices(source);  // the same connection, asked again
  EXPECT_FALSE(has(after, output));
  EXPECT_FALSE(has(after, input));
}

TEST_F(PulseDeviceSourceTest, ReportsDevicesComingAndGoingButNotTheirVolumeUntilUnwatched) {
  PulseAudioDeviceSource source;
  int changes = 0;
  source.watch([&] { ++changes; });
  devices(source);  // the subscription is in place once a listing has come back

  auto sink = std::make_unique<test::TestSink>("quatrima_watched", /*withTone=*/false);
  ASSERT_TRUE(sink->loaded());
  ASSERT_TRUE(pumpUntil([&] { return changes > 0; }, &loop.scheduler(), 20s)) << "no report of the new sink";

  // Other tests share this sound server and add and remove their own devices, so a step is
  // judged only in a window where the device list stayed the same; a volume step counted as a
  // change would show in every such window.
  const std::string setVolume = "timeout 20 pactl set-sink-volume " + sink->name();
  int quietWindows = 0;
  int quietWindowsWithoutChange = 0;
  for (int step = 0; step < 6 && quietWindowsWithoutChange == 0; ++step) {
    const auto before = devices(source);
    changes = 0;
    ASSERT_EQ(std::system((setVolume + (step % 2 == 0 ? " 40%" : " 60%")).c_str()), 0);
    const auto after = devices(source);  // answered after any event the volume step sent
    pumpFor(200ms, &loop.scheduler());
    if (before != after || devices(source) != after) continue;
    ++quietWindows;
    if (changes == 0) ++quietWindowsWithoutChange;
  }
  ASSERT_GT(quietWindows, 0) << "the device list never stayed still around a volume step";
  EXPECT_GT(quietWindowsWithoutChange, 0) << "a volume step counted as a device change";

  sink.reset();
  ASSERT_TRUE(pumpUntil([&] { return changes > 0; }, &loop.scheduler(), 20s)) << "no report of the removed sink";

  source.unwatch();
  changes = 0;
  test::TestSink unseen("quatrima_unseen", /*withTone=*/false);
  devices(source);
  pumpFor(200ms, &loop.scheduler());
  EXPECT_EQ(changes, 0);
}

TEST_F(PulseDeviceSourceTest, NoSoundServerFailsTheListWithAReadableReason) {
  const char* previous = std::getenv("PULSE_SERVER");
  const std::string kept = previous != nullptr ? previous : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/quatrima-no-server", 1);
  PulseAudioDeviceSource source;
  const auto reading = read(source);
  if (previous != nullptr) {
    setenv("PULSE_SERVER", kept.c_str(), 1);
  } else {
    unsetenv("PULSE_SERVER");
  }
  ASSERT_TRUE(reading.isReady());
  try {
    reading.get();
    ADD_FAILURE() << "the list came without a sound server";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("ses sunucusuna ulaşılamıyor (", 0), 0u) << error.what();
  }
  // A server that comes back is reached by the next use.
  EXPECT_FALSE(devices(source).empty());
}

}  // namespace
}  // namespace quatrima
