// The settings dialog on the test session's PulseAudio: the device choosers list a null sink and
// its monitor and pick up a source added while the dialog is open, and the microphone test
// shows a sine source's level and stops when Escape closes the dialog.
#include <gtest/gtest.h>

#include "app/services/client/settings/settings_module.h"
#include "audio/pulse_session.h"
#include "screens_settings/settings_dialog_fixture.h"

namespace quatrima::test {
namespace {

using namespace std::chrono_literals;

bool chooserLists(settings::ChoiceRow& chooser, const std::string& text) {
  for (const auto& row : chooser.combo().get_model()->children()) {
    Glib::ustring shown;
    row.get_value(0, shown);
    if (shown == text) return true;
  }
  return false;
}

class SettingsOnPulseAudio : public SettingsDialogTest {
 protected:
  void SetUp() override {
    if (!pulseAvailable()) GTEST_SKIP() << "no PulseAudio in this session";
    SettingsDialogTest::SetUp();
  }

  // GStreamer's device monitor and microphone loopback on the session's sound server.
  QuatrimaClientConfig clientConfig() override {
    QuatrimaClientConfig result = config();
    result.settingsDevices.makeMicLoopback = nullptr;
    result.settingsDevices.audioDevices = nullptr;
    return result;
  }
};

TEST_F(SettingsOnPulseAudio, DevicesArriveLiveAndTheMicTestShowsASineUntilEscape) {
  const std::string sink = uniqueDeviceName("quatrima_settings_sink");
  const std::string sine = uniqueDeviceName("quatrima_settings_sine");
  PulseModule nullSink("module-null-sink", "sink_name=" + sink + " sink_properties=device.description=" + sink);
  ASSERT_TRUE(nullSink.loaded());

  settings::SettingsDialogView& view = open();
  // GStreamer names a device by its description; the id is the sound server's own name.
  const auto lists = [&](settings::ChoiceRow& chooser, const std::string& id) {
    const MediaDeviceList& devices = &chooser == &view.devices().inputChooser() ? client->state().audioInputs()
                                                                                : client->state().audioOutputs();
    for (const MediaDeviceInfo& device : devices) {
      if (device.deviceId == id) return chooserLists(chooser, device.label.empty() ? id : device.label);
    }
    return false;
  };
  ASSERT_TRUE(pumpUntil([&] { return lists(view.devices().outputChooser(), sink); }, 20s)) << "no null sink";
  ASSERT_TRUE(pumpUntil([&] { return lists(view.devices().inputChooser(), sink + ".monitor"); }, 20s))
      << "no monitor of the null sink";

  PulseModule sineSource("module-sine-source", "source_name=" + sine + " frequency=440");
  ASSERT_TRUE(sineSource.loaded());
  ASSERT_TRUE(pumpUntil([&] { return lists(view.devices().inputChooser(), sine); }, 20s))
      << "the source added while the dialog is open never appeared";
  shot("settings-devices-pulseaudio");

  // The raw test plays the saved input device: the sine source.
  QuatrimaClientTestAccess::update(*client, {.inputDeviceId = sine});
  view.devices().listenRaw().clicked();
  ASSERT_TRUE(pumpUntil([&] { return client->state().micTestActive(); }, 30s)) << client->state().status();
  ASSERT_TRUE(pumpUntil([&] { return view.devices().meter().level() > 0.05; }, 20s))
      << "the meter never showed the sine; level " << client->state().micLevel();
  EXPECT_NE(view.devices().levelLabel().get_text(), "%0");
  EXPECT_EQ(streamsOfThisProcess("source-outputs"), 1);
  // The virtual source delivers in blocks, so the meter falls back between them; the picture is
  // taken while it shows a level.
  for (int attempt = 0; attempt < 10; ++attempt) {
    pumpUntil([&] { return view.devices().meter().level() > 0.05; }, 5s);
    saveScreenshot(dialogWindow, "settings-mic-test-sine", 20ms);
    if (view.devices().meter().level() > 0.05) break;
  }

  sendKey(GDK_KEY_Escape);
  ASSERT_TRUE(waitClosed()) << "Escape did not close the dialog";
  ASSERT_TRUE(pumpUntil([&] { return !client->state().micTestActive(); }, 10s)) << "the test still runs";
  EXPECT_TRUE(pumpUntil([&] { return streamsOfThisProcess("source-outputs") == 0; }, 10s))
      << "the microphone is still captured";
}

}  // namespace
}  // namespace quatrima::test
