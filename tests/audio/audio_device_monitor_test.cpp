/*
 * Drives the device monitor on virtual time against a hand-edited device list and a recording
 * host. A change callback starts the monitor's wait, advancing the loop lets recovery list the
 * devices again, and the tests then read the host's state, log, store and notification count.
 * Monitor, settings service and microphone test work on the same host, so what one step leaves
 * there is visible to the next. Tests that go through the callback install the watch first,
 * because `devices.changed` is empty until then; the others call the recovery directly and skip
 * the wait.
 */
#include "app/services/audio/audio_device_monitor.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "audio/audio_services_rig.h"
#include "audio/fake_audio_devices.h"
#include "toolkit/async/scheduler.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;

using FakeDevices = test::FakeAudioDevices;

// Member order matters: the scheduler comes first and the monitor last, so the monitor is
// destroyed while the host, devices and settings it was given still exist.
class AudioDeviceMonitorTest : public testing::Test {
 protected:
  // Writes the choice straight into the snapshot, bypassing the settings service, so nothing is
  // stored, logged or notified. An empty id stands for the default device.
  void choose(std::string input, std::string output) {
    host.snapshot = host.snapshot->copyWith({.inputDeviceId = std::move(input), .outputDeviceId = std::move(output)});
  }
  // Needs the full three-entry list and an installed watch: it erases by position, which leaves
  // only "mic-built-in", and calling an empty `changed` would throw.
  void unplugHeadset() {
    devices.devices.erase(devices.devices.begin(), devices.devices.begin() + 2);
    devices.changed();  // a source and a sink leave: two events
    devices.changed();
  }

  qtk::ScopedVirtualScheduler loop;
  test::AudioServicesRig services;
  test::AudioTestHost& host = services.host;
  AudioSettingsService& settings = services.settings;
  FakeDevices devices;
  AudioDeviceMonitor monitor{host, devices, settings};
};

TEST_F(AudioDeviceMonitorTest, RefreshListsInputsAndOutputsInSystemOrder) {
  const qtk::Future<void> refreshed = monitor.refreshAudioDevices();
  loop->runUntilIdle();
  ASSERT_EQ(host.state().audioInputs().size(), 2u);
  EXPECT_EQ(host.state().audioInputs()[0].deviceId, "mic-usb");
  EXPECT_EQ(host.state().audioInputs()[1].deviceId, "mic-built-in");
  ASSERT_EQ(host.state().audioOutputs().size(), 1u);
  EXPECT_EQ(host.notifications, 1);

  devices.failure = "sunucu yok";
  const qtk::Future<void> failed = monitor.refreshAudioDevices();
  loop->runUntilIdle();
  EXPECT_EQ(host.state().status(), std::string(audio_device_text::kReadFailedPrefix) + "sunucu yok");
}

TEST_F(AudioDeviceMonitorTest, ABurstOfChangesIsRecoveredOnce800MsAfterTheLast) {
  monitor._installMediaDeviceMonitor();
  monitor._installMediaDeviceMonitor();
  ASSERT_TRUE(devices.changed);
  devices.changed();
  loop->advance(500ms);
  devices.changed();
  // The change at 500 ms restarts the wait, so recovery is due at 1300 ms: nothing is listed at
  // 1299 ms and the next millisecond brings the one enumeration.
  loop->advance(799ms);
  EXPECT_EQ(devices.enumerations, 0);
  loop->advance(1ms);
  EXPECT_EQ(devices.enumerations, 1);
  loop->advance(5s);
  EXPECT_EQ(devices.enumerations, 1);
}

TEST_F(AudioDeviceMonitorTest, AWatchThatCannotStartIsTriedAgainLater) {
  // The fake throws before it keeps either callback, so the monitor must stay uninstalled for the
  // next call to try again.
  devices.refuseWatch = true;
  monitor._installMediaDeviceMonitor();
  EXPECT_FALSE(monitor.installed());
  devices.refuseWatch = false;
  monitor._installMediaDeviceMonitor();
  EXPECT_TRUE(monitor.installed());

  // The sound server refused it only later: uninstalled again, and the next call tries again.
  ASSERT_TRUE(devices.failed);
  devices.failed();
  EXPECT_FALSE(monitor.installed());
  // One warning comes from the watch that threw, the other from the failure callback that came
  // later.
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "record audio-device warning Ses aygıtı izleyicisi başlatılamadı."), 2);
  monitor._installMediaDeviceMonitor();
  EXPECT_TRUE(monitor.installed());
  EXPECT_TRUE(devices.changed);
}

TEST_F(AudioDeviceMonitorTest, LostDevicesFallBackToTheDefaultAndAreStored) {
  // A lost microphone replaces the track only in voice, while a lost speaker reapplies the output
  // either way. That is why "both" outside voice expects a single call.
  const struct {
    const char* name;
    std::string input, output;
    bool inVoice;
    std::string status;
    std::vector<std::string> calls;
  } cases[] = {
      {"microphone in voice", "mic-usb", "", true, "mikrofon bağlantısı değişti; varsayılan aygıta geçildi.",
       {"replaceLocalAudioTrack"}},
      {"microphone outside voice", "mic-usb", "", false, "mikrofon bağlantısı değişti; varsayılan aygıta geçildi.", {}},
      {"speaker", "mic-built-in", "spk-usb", true, "hoparlör bağlantısı değişti; varsayılan aygıta geçildi.",
       {"applyOutputDevice"}},
      {"both", "mic-usb", "spk-usb", false, "mikrofon ve hoparlör bağlantısı değişti; varsayılan aygıta geçildi.",
       {"applyOutputDevice"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDevices fresh;
    // The previous case erased the headset, so the list is restored; the log and the stored record
    // are emptied too, so that each case sees only its own calls and writes.
    devices.devices = fresh.devices;
    host.log.clear();
    host.store.inner.remove("quatrima_audio_settings");
    choose(c.input, c.output);
    host.engine.liveStream = c.inVoice;
    monitor._installMediaDeviceMonitor();
    unplugHeadset();
    loop->advance(kDeviceChangeDebounce);
    EXPECT_EQ(host.state().status(), c.status);
    EXPECT_EQ(host.log, c.calls);
    // In the speaker case the chosen "mic-built-in" survives the unplugging and has to be stored
    // unchanged.
    EXPECT_EQ(host.storedSettings()["inputDeviceId"], c.input == "mic-usb" ? "" : c.input);
    EXPECT_EQ(host.storedSettings()["outputDeviceId"], "");
    EXPECT_EQ(host.state().audioInputs().size(), 1u);
  }
}

TEST_F(AudioDeviceMonitorTest, AChangeWithDefaultDevicesOnlyUpdatesTheLists) {
  const std::string statusBefore = host.state().status();
  monitor._installMediaDeviceMonitor();
  unplugHeadset();
  loop->advance(kDeviceChangeDebounce);
  EXPECT_EQ(host.state().status(), statusBefore);
  EXPECT_EQ(host.state().audioInputs().size(), 1u);
  EXPECT_FALSE(host.store.contains("quatrima_audio_settings"));
  EXPECT_EQ(host.notifications, 1);
}

TEST_F(AudioDeviceMonitorTest, AVoiceCaptureThatLostItsTrackIsReplacedFromTheDefault) {
  host.engine.liveStream = true;
  // The stream is still live but has no track. No chosen device is lost here, so the track is
  // replaced and nothing is stored.
  host.engine.streamHasTrack = false;
  const qtk::Future<void> recovered = monitor._recoverChangedAudioDevices();
  loop->runUntilIdle();
  EXPECT_EQ(host.log, std::vector<std::string>{"replaceLocalAudioTrack"});
  EXPECT_FALSE(host.store.contains("quatrima_audio_settings"));
}

TEST_F(AudioDeviceMonitorTest, RecoveryFailuresGoToTheStatusAndOneRecoveryRunsAtATime) {
  choose("mic-usb", "");
  // Removing "mic-usb" makes the recovery save the fallback, and the failing write then makes that
  // save fail.
  host.store.failWrites = true;
  devices.devices.erase(devices.devices.begin());
  const qtk::Future<void> first = monitor._recoverChangedAudioDevices();
  // Called before the loop has run; the count of 1 below shows that this second call listed
  // nothing.
  const qtk::Future<void> second = monitor._recoverChangedAudioDevices();
  loop->runUntilIdle();
  EXPECT_EQ(devices.enumerations, 1);
  EXPECT_EQ(host.state().status(), std::string(audio_device_text::kRecoveryFailedPrefix) + "disk dolu");

  host.store.failWrites = false;
  const qtk::Future<void> third = monitor._recoverChangedAudioDevices();
  loop->runUntilIdle();
  EXPECT_EQ(devices.enumerations, 2);  // the failed run released the guard

  monitor.dispose();
  const qtk::Future<void> afterDispose = monitor._recoverChangedAudioDevices();
  loop->runUntilIdle();
  EXPECT_EQ(devices.enumerations, 2);
  EXPECT_FALSE(devices.changed);
}

}  // namespace
}  // namespace quatrima
