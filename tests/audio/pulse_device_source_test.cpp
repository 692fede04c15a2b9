// The device list and its changes read from the test session's real PulseAudio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "app/services/audio/audio_device_monitor.h"
#include "app/services/audio/pulse_audio_device_source.h"
#include "audio/audio_services_rig.h"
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

  // Moves virtual time on in half seconds, letting the sound server's messages in between,
  // until `done` holds or a minute of virtual time has passed.
  bool advanceUntil(const std::function<bool()>& done) {
    for (int step = 0; step < 120 && !done(); ++step) {
      loop.advance(500ms);
      pumpFor(20ms, &loop.scheduler());
    }
    return done();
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
  source.watch([&] { ++changes; }, [] {});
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

TEST_F(PulseDeviceSourceTest, AWatchReconnectsAfterTheSoundServerRestartsAndReportsTheDevicesAgain) {
  test::PrivateSoundServer server;
  ASSERT_TRUE(server.start()) << "the private sound server did not start";
  test::ScopedSoundServer pointedAt(server.address());
  PulseAudioDeviceSource source;
  int changes = 0;
  int failures = 0;
  source.watch([&] { ++changes; }, [&] { ++failures; });
  devices(source);

  ASSERT_TRUE(server.stop()) << "the private sound server did not stop";
  pumpFor(300ms, &loop.scheduler());  // the hang-up reaches the source
  // Away for five minutes: the tries space out, but never more than 30 s apart.
  for (int step = 0; step < 30; ++step) {
    loop.advance(10s);
    pumpFor(5ms, &loop.scheduler());
  }
  ASSERT_TRUE(server.start()) << "the private sound server did not start again";
  changes = 0;
  pumpFor(300ms, &loop.scheduler());
  EXPECT_EQ(changes, 0) << "the next try waits for its time on the scheduler";
  // Devices may have come and gone while it was away: once back, the watcher hears of it.
  const auto back = loop.now();
  EXPECT_TRUE(advanceUntil([&] { return changes > 0; })) << "no change reported after the sound server came back";
  EXPECT_LE(loop.now() - back, 31s) << "the tries came further apart than 30 s";

  // The subscription is renewed on the new connection.
  changes = 0;
  test::TestSink sink("quatrima_after_restart", /*withTone=*/false);
  ASSERT_TRUE(sink.loaded());
  EXPECT_TRUE(pumpUntil([&] { return changes > 0; }, &loop.scheduler(), 20s)) << "no report of a sink added after the restart";
  EXPECT_EQ(failures, 0) << "a watch that had started is not a failed one";
}

TEST_F(PulseDeviceSourceTest, AMonitorWhoseFirstConnectionFailsLaterIsLeftUninstalledAndTriesAgain) {
  test::HangingUpSoundServer hangingUp;
  ASSERT_TRUE(hangingUp.listening());
  test::ScopedSoundServer pointedAt(hangingUp.address());
  test::AudioServicesRig services;
  PulseAudioDeviceSource source;
  AudioDeviceMonitor monitor{services.host, source, services.settings};
  monitor._installMediaDeviceMonitor();
  EXPECT_TRUE(pumpUntil([&] { return !monitor.installed(); }, &loop.scheduler(), 10s))
      << "waited for the refused connection to leave the monitor uninstalled";

  // The next connection start installs it again, and it then follows the devices.
  test::PrivateSoundServer server;
  ASSERT_TRUE(server.start()) << "the private sound server did not start";
  pointedAt.use(server.address());
  monitor._installMediaDeviceMonitor();
  ASSERT_TRUE(monitor.installed());
  devices(source);
  test::TestSink sink("quatrima_after_retry", /*withTone=*/false);
  ASSERT_TRUE(sink.loaded());
  const auto listed = [&] {
    const MediaDeviceList& outputs = services.host.state().audioOutputs();
    return std::any_of(outputs.begin(), outputs.end(), [&](const MediaDeviceInfo& d) { return d.deviceId == sink.name(); });
  };
  EXPECT_TRUE(advanceUntil(listed)) << "the sink added after the retry never reached the device list";
}

}  // namespace
}  // namespace quatrima
