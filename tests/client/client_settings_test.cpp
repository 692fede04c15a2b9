// The audio and app settings, the microphone test and the device monitor as the screens reach
// them through the client: loaded when a connection starts, saved with their side effects
// (the stored record, the autostart entry, the presence), recovered when a device vanishes,
// and released when the client goes away.
#include <filesystem>
#include <fstream>

#include "app/services/audio/audio_settings_state.h"
#include "app/services/client/settings/settings_module.h"
#include "tests/client/client_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class ClientSettingsTest : public VirtualTimeClientTest {
 protected:
  // The entry lies under the test's own folder, so the tests can create it and look for it there.
  std::filesystem::path autostartEntry() const { return folder.path() / "config" / "autostart" / "quatrima.desktop"; }

  // The record is stored as JSON text in a string preference, not as a JSON value, which is why it
  // is dumped here and parsed again below.
  void storeSettings(const json& record) { prefs->set("quatrima_audio_settings", record.dump()); }
  // Gives a null json while nothing is stored.
  json storedSettings() const {
    const std::optional<std::string> text = prefs->getString("quatrima_audio_settings");
    return text ? json::parse(*text) : json();
  }

  // Waits for a future of the client on virtual time; false when it never completed.
  template <typename Future>
  bool finish(const Future& future) {
    // A failed future is ready as well, so a true result only says that it ended. Callers use
    // get() afterwards to take the result.
    return pumpUntil([&] { return future.isReady(); });
  }
};

TEST_F(ClientSettingsTest, AConnectionLoadsTheStoredSettingsAndWhetherTheAutostartEntryExists) {
  // Most values need repair on loading: the text "150" becomes the number 150, a sensitivity of 0
  // is raised to 1, "strong" becomes "webrtc", and the hot key loses its blanks and turns to upper
  // case. The JSON hot key is shown as "ALT+TAB", without its meta modifier.
  storeSettings({{"inputDeviceId", "mic-usb"},
                 {"micVolume", "150"},
                 {"voiceGateSensitivity", 0},
                 {"noiseEngine", "strong"},
                 {"tournamentTalkAKey", " ctrl + f3 "},
                 {"windowToggleHotKeyJson", R"({"modifiers":["meta","alt"],"key":{"usageCode":458795}})"},
                 {"invisible", true},
                 {"startOnBoot", true}});
  // User volumes are capped at 200, so the text "250" reads as 200, while 40 stays. A user without
  // an entry gets 100.
  prefs->set("quatrima_user_volumes", json{{"u1", "250"}, {"client:c2", 40}}.dump());
  // The sound stage has a lower limit than the users: 120 is read as 100.
  prefs->set("quatrima_sound_stage_volume", 120);

  // The stored startOnBoot is not what counts: only whether the entry is there.
  for (const bool entryExists : {false, true}) {
    SCOPED_TRACE(entryExists ? "entry exists" : "no entry");
    // The pass without the entry comes first, because the file stays on disk once it is written.
    if (entryExists) {
      std::filesystem::create_directories(autostartEntry().parent_path());
      std::ofstream(autostartEntry()) << "[Desktop Entry]\n";
    }
    welcomeWith();
    startClient();
    connectAndWelcome();
    const QuatrimaState& state = client->state();
    EXPECT_EQ(state.startOnBoot(), entryExists);
    EXPECT_EQ(state.inputDeviceId(), "mic-usb");
    EXPECT_EQ(state.micVolume(), 150);
    EXPECT_EQ(state.voiceGateSensitivity(), 1);
    EXPECT_EQ(state.noiseEngine(), "webrtc");
    EXPECT_EQ(state.tournamentTalkAKey(), "CTRL+F3");
    EXPECT_EQ(state.windowToggleKey(), "ALT+TAB");
    EXPECT_TRUE(state.invisible());
    EXPECT_EQ(state.pttKey(), "F2");  // missing keys keep their defaults
    EXPECT_EQ(state.userVolumes().size(), 2u);
    EXPECT_EQ(client->settings().userVolume("u1"), 200);
    EXPECT_EQ(client->settings().userVolume("client:c2"), 40);
    EXPECT_EQ(client->settings().userVolume("nobody"), 100);
    EXPECT_EQ(state.soundStageVolume(), 100);
    EXPECT_TRUE(client->settings().mediaDeviceMonitorInstalled());
    EXPECT_TRUE(audioDevices->changed) << "the device monitor watches the system's devices";
  }
}

// No connection has loaded the preferences here, so the save itself has to see to it.
TEST_F(ClientSettingsTest, ASaveBeforeAnyConnectionOpensThePreferencesAndStoresTheRecord) {
  startClient();
  AudioSettings settings;
  settings.pttKey = " ctrl + f6 ";
  // Beyond the upper limit: 350 is stored as 200, so the stored record holds the corrected value
  // and not the given one.
  settings.micVolume = 350;
  const qtk::Future<void> saved = client->settings().saveAudioSettings(settings);
  ASSERT_TRUE(finish(saved));
  saved.get();
  EXPECT_EQ(storedSettings()["pttKey"], "CTRL+F6");
  EXPECT_EQ(storedSettings()["micVolume"], 200.0);
  EXPECT_EQ(client->state().pttKey(), "CTRL+F6");
}

TEST_F(ClientSettingsTest, SavingWritesTheAutostartEntryAndSendsThePresenceWhenAppearOfflineChanges) {
  ASSERT_TRUE(startSignedIn());
  // The sign-in's own announcement reaches the server first.
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("setRemoteGameControlAvailability") == 1; }));

  // Each save, what the server hears: appear-offline on sends "offline"; off again sends
  // "online" because the user now shows "offline"; an unrelated change sends nothing.
  struct Save {
    bool invisible;
    bool startOnBoot;
    std::optional<std::string> presenceSent;
  };
  // The third save leaves "invisible" at false and changes only the autostart, so no presence may
  // be sent.
  const std::vector<Save> saves = {{true, true, "offline"}, {false, false, "online"}, {false, true, std::nullopt}};
  for (const Save& save : saves) {
    SCOPED_TRACE(std::string(save.invisible ? "invisible" : "visible") + (save.startOnBoot ? ", start on boot" : ""));
    // Clearing the frames makes the counts below apply to this one save.
    server->clearFrames();
    // Starting from the current state leaves the other settings as they are, so only the two
    // fields set below can differ.
    AudioSettings settings = audioSettingsOf(client->state());
    settings.invisible = save.invisible;
    settings.startOnBoot = save.startOnBoot;
    const qtk::Future<void> saved = client->settings().saveAudioSettings(settings);
    ASSERT_TRUE(finish(saved));
    saved.get();
    // Leaves time for an unwanted or doubled frame to arrive before the counts are checked.
    test::pumpFor(20ms, time.get());

    EXPECT_EQ(storedSettings()["invisible"], save.invisible);
    EXPECT_EQ(std::filesystem::exists(autostartEntry()), save.startOnBoot);
    // The availability goes out once with every save in the list, whether or not the presence
    // changes.
    EXPECT_EQ(server->countOfType("setRemoteGameControlAvailability"), 1u);
    const std::vector<json> profiles = server->framesOfType("updateProfile");
    if (!save.presenceSent) {
      EXPECT_TRUE(profiles.empty());
      continue;
    }
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0]["presenceStatus"], *save.presenceSent);
    // The message carries the other profile fields too, so a change of presence must send their
    // current values along.
    EXPECT_EQ(profiles[0]["showLastSeen"], true);
    EXPECT_EQ(profiles[0]["displayName"], "a-name");
    ASSERT_TRUE(client->state().user().has_value());
    EXPECT_EQ(client->state().user()->presenceStatus, *save.presenceSent);
  }
}

TEST_F(ClientSettingsTest, AnUnpluggedHeadsetFallsBackToTheDefaultsIsStoredAndShownInTheStatus) {
  storeSettings({{"inputDeviceId", "mic-usb"}, {"outputDeviceId", "spk-usb"}});
  welcomeWith();
  startClient();
  connectAndWelcome();
  ASSERT_TRUE(audioDevices->changed);
  notifications = 0;

  // Removes the first two devices, which leaves "mic-built-in" as the only input.
  audioDevices->devices.erase(audioDevices->devices.begin(), audioDevices->devices.begin() + 2);
  // Two change signals in a row stand for the burst that one unplugging can cause. The devices are
  // not listed again after 700 ms of virtual time, but the change has been handled by 900 ms.
  audioDevices->changed();
  audioDevices->changed();
  advance(700ms, 100ms);
  EXPECT_EQ(audioDevices->enumerations, 0) << "the burst is still settling";
  advance(200ms, 100ms);

  EXPECT_EQ(client->state().status(), "mikrofon ve hoparlör bağlantısı değişti; varsayılan aygıta geçildi.");
  // An empty id stands for the default device, in the state as in the stored record.
  EXPECT_EQ(client->state().inputDeviceId(), "");
  EXPECT_EQ(client->state().outputDeviceId(), "");
  ASSERT_EQ(client->state().audioInputs().size(), 1u);
  EXPECT_EQ(client->state().audioInputs()[0].deviceId, "mic-built-in");
  EXPECT_EQ(storedSettings()["inputDeviceId"], "");
  EXPECT_EQ(storedSettings()["outputDeviceId"], "");
  EXPECT_GT(notifications, 0);
}

TEST_F(ClientSettingsTest, DisposeReleasesARunningMicTestAndStopsWatchingDevices) {
  welcomeWith();
  startClient();
  connectAndWelcome();
  const qtk::Future<void> started = client->settings().startMicTest();
  ASSERT_TRUE(finish(started));
  ASSERT_TRUE(client->state().micTestActive());
  EXPECT_EQ(client->state().status(), "Ham mikrofon testi açık. Kulaklık kullan.");
  ASSERT_EQ(micLoopbacks.running(), 1u);

  // A level of 0.1 is thus shown as 0.6, compared with a small tolerance because the product is
  // not exact in floating point.
  micLoopbacks.audioLevel = 0.1;  // the meter reads six times the level
  advance(150ms, 150ms);
  EXPECT_NEAR(client->state().micLevel(), 0.6, 1e-9);

  // The microphone test is still running here, so dispose() itself has to stop it and give the
  // devices back.
  client->dispose();
  EXPECT_TRUE(micLoopbacks.allStopped());
  EXPECT_FALSE(client->settings().micTestHoldsDevices());
  // The callback is empty again, so a later device change cannot call into the disposed client.
  EXPECT_FALSE(audioDevices->changed);
}

}  // namespace
}  // namespace quatrima
