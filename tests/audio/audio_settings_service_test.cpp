/*
 * Checks how the settings service normalizes, stores and applies settings, using a recording host
 * and virtual time. A save goes through shortcuts, the store, remote game availability, autostart,
 * output device and microphone track; the host's log shows the order of the outside calls, and the
 * store and snapshot show the values. The notification count tells whether a change reached the
 * listeners, so a failed save must leave it alone. The overlay and user volume setters are checked
 * against the same host, with and without a held store.
 */
#include "app/services/audio/audio_settings_service.h"

#include <gtest/gtest.h>

#include "audio/audio_test_host.h"
#include "audio/fake_mic_loopback.h"
#include "toolkit/async/scheduler.h"

namespace quatrima {
namespace {

using test::AudioTestHost;

// The service and the microphone test refer to the host, and the loopback factory to `loopbacks`,
// so those are declared first and destroyed last.
class AudioSettingsServiceTest : public testing::Test {
 protected:
  // Runs `future` to its end on virtual time and rethrows its failure.
  void finish(const qtk::Future<void>& future) {
    loop->runUntilIdle();
    // A failed assertion returns from this helper only, which keeps `get()` from being called on
    // an unfinished future; the calling test goes on.
    ASSERT_TRUE(future.isReady());
    future.get();
  }

  qtk::ScopedVirtualScheduler loop;
  AudioTestHost host;
  test::FakeMicLoopbacks loopbacks;
  MicTest micTest{host, loopbacks.factory()};
  AudioSettingsService service{host, micTest};
};

TEST_F(AudioSettingsServiceTest, SaveRunsItsStepsInOrderAndStoresNormalizedValues) {
  const qtk::Future<void> started = micTest.startMicTest();
  loop->runUntilIdle();
  ASSERT_TRUE(host.state().micTestActive());
  // Set only after the microphone test has started, since a live stream would refuse that start.
  // It also makes the save replace the track, the last entry expected in the log.
  host.engine.liveStream = true;
  host.log.clear();
  const int notificationsBefore = host.notifications;

  AudioSettings settings;
  // These values all need normalizing: the key loses its spaces and becomes upper case, "strong"
  // is stored as "webrtc", and 250 is cut to 200.
  settings.pttKey = "  ctrl + space ";
  settings.noiseEngine = "strong";
  settings.micVolume = 250;
  settings.outputDeviceId = "speaker-2";
  finish(service.saveAudioSettings(settings));

  EXPECT_FALSE(host.state().micTestActive());
  EXPECT_TRUE(loopbacks.allStopped());
  EXPECT_EQ(host.log, (std::vector<std::string>{"configureGlobalShortcuts", "announceRemoteGameAvailability",
                                                "applyStartOnBoot", "applyOutputDevice", "replaceLocalAudioTrack"}));
  EXPECT_EQ(host.state().pttKey(), "CTRL+SPACE");
  EXPECT_EQ(host.state().micVolume(), 200);
  EXPECT_EQ(host.state().outputDeviceId(), "speaker-2");
  const nlohmann::json stored = host.storedSettings();
  EXPECT_EQ(stored["pttKey"], "CTRL+SPACE");
  EXPECT_EQ(stored["noiseEngine"], "webrtc");
  EXPECT_EQ(stored["micVolume"], 200.0);
  EXPECT_EQ(host.notifications, notificationsBefore + 2);  // the test's stop, then the save
}

TEST_F(AudioSettingsServiceTest, PresenceFollowsAppearOfflineAndLastSeen) {
  // `wasInvisible` and `presence` are the state before the save, the next two fields what is
  // saved. Leaving invisibility turns "offline" into "online" but keeps "busy", and an unchanged
  // pair sends nothing.
  const struct {
    const char* name;
    bool wasInvisible;
    std::string presence;
    bool invisible;
    bool showLastSeen;
    std::vector<std::string> sent;
  } cases[] = {
      {"appear offline on", false, "online", true, true, {"setPresence offline lastSeen"}},
      {"off again after offline", true, "offline", false, true, {"setPresence online lastSeen"}},
      {"off again keeps a busy presence", true, "busy", false, true, {"setPresence busy lastSeen"}},
      {"last seen hidden", false, "online", false, false, {"setPresence online noLastSeen"}},
      {"nothing changed", false, "online", false, true, {}},
  };
  for (const auto& c : cases) {
    QuatrimaUser user;
    user.userId = "u1";
    user.presenceStatus = c.presence;
    // Starting again from the initial state keeps one case's user and visibility out of the next.
    host.snapshot = QuatrimaState::initial()->copyWith({.user = user, .invisible = c.wasInvisible});
    host.log.clear();
    AudioSettings settings;
    settings.invisible = c.invisible;
    settings.showLastSeen = c.showLastSeen;
    finish(service.saveAudioSettings(settings));
    std::vector<std::string> sent;
    for (const std::string& call : host.log) {
      // A save logs its other steps as well; `rfind` from position 0 matches only calls that begin
      // with the prefix.
      if (call.rfind("setPresence", 0) == 0) sent.push_back(call);
    }
    EXPECT_EQ(sent, c.sent) << c.name;
    EXPECT_EQ(host.state().user()->showLastSeen, c.showLastSeen) << c.name;
  }
}

TEST_F(AudioSettingsServiceTest, AFailingStepFailsTheSaveWithoutNotifying) {
  host.store.failWrites = true;
  const qtk::Future<void> failedWrite = service.saveAudioSettings(AudioSettings{});
  loop->runUntilIdle();
  EXPECT_TRUE(failedWrite.hasError());
  // The write comes right after the shortcuts, so its failure keeps every later step out of the
  // log.
  EXPECT_EQ(host.log, std::vector<std::string>{"configureGlobalShortcuts"});

  host.store.failWrites = false;
  host.failStartOnBoot = true;
  host.log.clear();
  // With writes working again the save gets as far as autostart, which logs itself before it fails
  // and is therefore the last entry.
  const qtk::Future<void> failedAutostart = service.saveAudioSettings(AudioSettings{});
  loop->runUntilIdle();
  EXPECT_TRUE(failedAutostart.hasError());
  EXPECT_EQ(host.log.back(), "applyStartOnBoot");
  EXPECT_EQ(host.notifications, 0);
}

TEST_F(AudioSettingsServiceTest, LoadingWithoutAStoreGivesDefaultsAndSavingOpensOne) {
  // The record below exists, but the host reports no held store. The defaults therefore show that
  // loading does not open one, and the user volumes saved next are dropped for the same reason.
  host.storeHeld = false;
  host.store.set("quatrima_audio_settings", R"({"micVolume":"150"})");
  EXPECT_EQ(service._loadAudioSettings(), AudioSettings{});
  EXPECT_EQ(service._loadSoundStageVolume(), 82);
  finish(service._saveUserVolumes({{"u1", 50}}));
  EXPECT_FALSE(host.store.contains("quatrima_user_volumes"));

  finish(service.setOverlayEnabled(true));
  EXPECT_TRUE(host.storeHeld);
  EXPECT_EQ(host.storedSettings()["overlayEnabled"], true);
  EXPECT_EQ(host.notifications, 1);
  EXPECT_EQ(service._loadAudioSettings().overlayEnabled, true);

  // Without persisting only the state changes, so the record keeps the earlier true.
  finish(service.setOverlayEnabled(false, /*persist=*/false));
  EXPECT_FALSE(host.state().overlayEnabled());
  EXPECT_EQ(host.storedSettings()["overlayEnabled"], true);
}

TEST_F(AudioSettingsServiceTest, OverlayScaleIsNormalizedAndIgnoresTinyChanges) {
  finish(service.setOverlayScale(2.0));
  EXPECT_EQ(host.state().overlayScale(), 1.5);
  EXPECT_EQ(host.notifications, 1);
  // 2.0 was brought down to 1.5, and this value lies only 0.00005 above that, so listeners hear
  // nothing new.
  finish(service.setOverlayScale(1.50005));
  EXPECT_EQ(host.notifications, 1);
  EXPECT_FALSE(host.store.contains("quatrima_audio_settings"));  // kept until the next save
  // On a disposed host the call still finishes, but the scale stays at 1.5.
  host.isDisposed = true;
  finish(service.setOverlayScale(1.0));
  EXPECT_EQ(host.state().overlayScale(), 1.5);
}

TEST_F(AudioSettingsServiceTest, UserVolumesAreClampedStoredAndAppliedAtOnce) {
  EXPECT_EQ(service.userVolume("u1"), 100);
  // The volume, log and store are checked without running the loop, so all three must be up to
  // date when the call returns. 250 is cut to 200.
  service.setUserVolume("u1", 250);
  service.setUserVolume("client:c7", 40);
  EXPECT_EQ(service.userVolume("u1"), 200);
  EXPECT_EQ(host.log, (std::vector<std::string>{"applyUserVolume u1", "applyUserVolume client:c7"}));
  EXPECT_EQ(host.notifications, 2);
  EXPECT_EQ(readUserVolumes(host.store.get("quatrima_user_volumes")), (UserVolumes{{"u1", 200}, {"client:c7", 40}}));

  host.store.failWrites = true;
  // The failed flush does not reach the caller; it shows up as a warning in the log once the loop
  // has run.
  service.setUserVolume("u1", 10);
  loop->runUntilIdle();
  EXPECT_EQ(host.log.back(), "record audio-settings warning Kullanıcı ses seviyeleri kaydedilemedi.");
}

}  // namespace
}  // namespace quatrima
