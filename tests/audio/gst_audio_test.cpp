// The microphone test and the device monitor against the test session's real PulseAudio.
#include <gtest/gtest.h>

#include "app/services/audio/audio_device_monitor.h"
#include "app/services/audio/gst_mic_loopback.h"
#include "app/services/audio/mic_test.h"
#include "app/services/audio/pulse_audio_device_source.h"
#include "audio/audio_test_host.h"
#include "audio/pulse_session.h"
#include "support/loop_pump.h"
#include "toolkit/async/scheduler.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using test::pumpFor;
using test::pumpUntil;

// Lets device events arrive and the debounce run out until `done` holds; a late event of the
// same burst only restarts the wait.
bool settleUntil(qtk::VirtualScheduler& loop, const std::function<bool()>& done) {
  return pumpUntil(
      [&] {
        loop.advance(kDeviceChangeDebounce);
        return done();
      },
      &loop, 20s);
}

bool listed(const MediaDeviceList& devices, const std::string& id) {
  for (const MediaDeviceInfo& device : devices) {
    if (device.deviceId == id) return true;
  }
  return false;
}

class GstAudioTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::pulseAvailable()) GTEST_SKIP() << "no PulseAudio in this session";
  }

  // The highest meter reading while the sound flows in real time, one meter tick per 50 ms, for
  // `realTime` or until the reading passes `enough`. Virtual sound sources deliver in large
  // blocks and a loaded machine starts streams slowly, so the time is a guard, not a target.
  double loudestReading(std::chrono::milliseconds realTime, double enough = 2) {
    double loudest = 0;
    const auto deadline = std::chrono::steady_clock::now() + realTime;
    while (std::chrono::steady_clock::now() < deadline && loudest <= enough) {
      pumpFor(50ms, &loop.scheduler());
      loop->advance(kMicLevelInterval);
      loudest = std::max(loudest, host.state().micLevel());
    }
    return loudest;
  }

  void startMicTest(const std::string& input) {
    host.snapshot = host.snapshot->copyWith({.inputDeviceId = input});
    const qtk::Future<void> starting = micTest.startMicTest();
    ASSERT_TRUE(pumpUntil([&] { return starting.isReady(); }, &loop.scheduler(), 30s));
    ASSERT_TRUE(host.state().micTestActive()) << host.state().status();
  }

  qtk::ScopedVirtualScheduler loop;
  test::AudioTestHost host;
  MicTest micTest{host, GstMicLoopback::factory()};
};

TEST_F(GstAudioTest, ASineMicrophoneRaisesTheMeterAboveTheSilenceFloorAndStopReleasesBothDevices) {
  const std::string silence = test::uniqueDeviceName("quatrima_silent");
  const std::string sine = test::uniqueDeviceName("quatrima_sine");
  test::PulseModule silentSink("module-null-sink", "sink_name=" + silence);
  test::PulseModule sineSource("module-sine-source", "source_name=" + sine + " frequency=440");
  ASSERT_TRUE(silentSink.loaded() && sineSource.loaded());

  startMicTest(silence + ".monitor");
  EXPECT_EQ(test::streamsOfThisProcess("source-outputs"), 1);
  EXPECT_EQ(test::streamsOfThisProcess("sink-inputs"), 1);
  const double silent = loudestReading(1500ms);
  EXPECT_LT(silent, 0.02);

  startMicTest(sine);  // replaces the running test
  const double loud = loudestReading(30s, /*enough=*/0.3);
  EXPECT_GT(loud, 0.3);
  EXPECT_EQ(test::streamsOfThisProcess("source-outputs"), 1);

  const qtk::Future<void> stopped = micTest.stopMicTest();
  EXPECT_EQ(test::streamsOfThisProcess("source-outputs"), 0);
  EXPECT_EQ(test::streamsOfThisProcess("sink-inputs"), 0);

  startMicTest(sine);
  micTest.dispose();
  EXPECT_EQ(test::streamsOfThisProcess("source-outputs"), 0);
  EXPECT_EQ(test::streamsOfThisProcess("sink-inputs"), 0);
}

TEST_F(GstAudioTest, AMissingChosenMicrophoneFallsBackToTheDefaultDevice) {
  startMicTest(test::uniqueDeviceName("quatrima_no_such_source"));
  EXPECT_EQ(host.log, std::vector<std::string>{std::string("record audio-device warning ") + mic_test_text::kInputFallback});
  EXPECT_EQ(test::streamsOfThisProcess("source-outputs"), 1);
  const qtk::Future<void> stopped = micTest.stopMicTest();
}

TEST_F(GstAudioTest, ARemovedChosenSourceFallsBackToTheDefaultAndReturnsAfterTheWait) {
  const std::string name = test::uniqueDeviceName("quatrima_headset");
  auto source = std::make_unique<test::PulseModule>("module-sine-source", "source_name=" + name);
  ASSERT_TRUE(source->loaded());
  PulseAudioDeviceSource devices;
  AudioSettingsService settings{host, micTest};
  AudioDeviceMonitor monitor{host, devices, settings};
  host.snapshot = host.snapshot->copyWith({.inputDeviceId = name});

  monitor._installMediaDeviceMonitor();
  ASSERT_TRUE(monitor.installed());
  const qtk::Future<void> refreshed = monitor.refreshAudioDevices();
  ASSERT_TRUE(pumpUntil([&] { return refreshed.isReady(); }, &loop.scheduler(), 20s));
  ASSERT_TRUE(listed(host.state().audioInputs(), name));
  // Whatever the monitor reported while starting is settled first.
  pumpFor(300ms, &loop.scheduler());
  loop->advance(kDeviceChangeDebounce);
  ASSERT_EQ(loop->pendingTimers(), 0u);

  source->unload();
  ASSERT_TRUE(pumpUntil([&] { return loop->pendingTimers() > 0; }, &loop.scheduler(), 20s));
  pumpFor(100ms, &loop.scheduler());  // the rest of the burst
  loop->advance(kDeviceChangeDebounce - 1ms);
  EXPECT_EQ(host.state().inputDeviceId(), name);
  ASSERT_TRUE(settleUntil(loop, [&] { return host.state().inputDeviceId().empty(); }));
  EXPECT_FALSE(listed(host.state().audioInputs(), name));
  EXPECT_EQ(host.state().status(), "mikrofon bağlantısı değişti; varsayılan aygıta geçildi.");
  EXPECT_EQ(host.storedSettings()["inputDeviceId"], "");

  source = std::make_unique<test::PulseModule>("module-sine-source", "source_name=" + name);
  ASSERT_TRUE(settleUntil(loop, [&] { return listed(host.state().audioInputs(), name); }));
  EXPECT_EQ(host.state().inputDeviceId(), "");  // listed again, not chosen again
}

}  // namespace
}  // namespace quatrima
