// The settings dialog in a real window under Xvfb with a client signed in against the fake
// server: closing it in every way, saving and failing to save, the devices page, shortcut
// capture from the keyboard, the last-seen question, and a screenshot of each tab.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/screens/settings/logic/settings_texts.h"
#include "app/services/client/desktop_tools/desktop_tools_module.h"
#include "app/services/client/settings/settings_module.h"
#include "screens_settings/settings_dialog_fixture.h"

namespace quatrima::test {
namespace {

using namespace std::chrono_literals;
namespace text = settings::text;

// Drives the settings dialog through its own widgets and checks what reaches the client state, the
// stored preferences and the fake server. The fixture signs a client in, a test opens the dialog
// and changes widgets, and the main loop is pumped until the effect shows, because results arrive
// through futures and notifications. Edits go to a copy that the client receives on saving; the
// overlay preview, the microphone test and the key capture act on the client at once and have to
// be undone on closing. Keys are sent as GDK events or typed by xdotool.
class SettingsDialog : public SettingsDialogTest {};

// One client goes through all four closings. Each round leaves a moved slider, a listening field
// and a running microphone test behind, so every way of closing has the same three things to clean
// up.
TEST_F(SettingsDialog, EveryWayOfClosingStopsTheMicTestEndsCaptureAndUndoesTheOverlayPreview) {
  enum class Way { closeButton, cancelButton, escape, barrier };
  for (Way way : {Way::closeButton, Way::cancelButton, Way::escape, Way::barrier}) {
    SCOPED_TRACE(static_cast<int>(way));
    // Set again in each round and different from the 0.9 chosen below, so the 1.2 expected after
    // closing shows that the preview was taken back.
    QuatrimaClientTestAccess::update(*client, {.overlayScale = 1.2});
    settings::SettingsDialogView& view = open();

    view.selectTab(2);
    view.app().overlaySlider().set_value(0.9);
    EXPECT_DOUBLE_EQ(client->state().overlayScale(), 0.9) << "the overlay follows the slider at once";
    view.selectTab(1);
    view.voice().pttField().clicked();
    EXPECT_TRUE(client->desktopTools().globalInputCapture());
    view.selectTab(0);
    view.devices().listenRaw().clicked();
    // The test starts asynchronously: the state changes first and the page follows with its stop
    // button, hence two waits before the listen button's sensitivity is read.
    ASSERT_TRUE(pumpUntil([&] { return client->state().micTestActive(); })) << "the microphone test never started";
    ASSERT_TRUE(pumpUntil([&] { return view.devices().stop().get_mapped(); }));
    EXPECT_FALSE(view.devices().listenRaw().get_sensitive());

    switch (way) {
      case Way::closeButton: view.closeButton().clicked(); break;
      case Way::cancelButton: view.cancelButton().clicked(); break;
      case Way::escape:
        // While a field listens, Escape is a key to record; a second tap ends the listening.
        view.voice().pttField().clicked();
        sendKey(GDK_KEY_Escape);
        break;
      case Way::barrier:
        // A skip leaves the whole test, not just this round. The barrier is last in the list, so
        // the other three closings have been checked by then.
        if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool missing";
        ASSERT_TRUE(clickBesideTheDialog());
        break;
    }
    ASSERT_TRUE(waitClosed()) << "the dialog did not close";
    // Polled, because stopping the microphone may finish after the dialog is gone. The checks
    // below it read their values directly and rely on this wait having passed.
    EXPECT_TRUE(pumpUntil([&] { return !client->state().micTestActive(); })) << "the microphone test still runs";
    EXPECT_FALSE(client->settings().micTestHoldsDevices());
    EXPECT_DOUBLE_EQ(client->state().overlayScale(), 1.2);
    EXPECT_FALSE(client->desktopTools().globalInputCapture());
    EXPECT_FALSE(prefs->contains("quatrima_audio_settings")) << "closing unsaved stores nothing";
  }
}

TEST_F(SettingsDialog, SavingStoresTheCopyKeepsAMissingDeviceAndCloses) {
  // No listed device has the id "abc", so the chooser falls back to its default entry while the
  // copy keeps the id. "strong" is turned into "webrtc" when the copy is taken.
  QuatrimaClientTestAccess::update(*client, {.inputDeviceId = "abc", .noiseEngine = "strong"});
  settings::SettingsDialogView& view = open();
  // Three rows are the default entry and two input devices. The lists arrive after the view is
  // shown, so the texts below are read only after this wait.
  ASSERT_TRUE(pumpUntil([&] { return view.devices().inputChooser().combo().get_model()->children().size() == 3; }))
      << "the device lists never reached the chooser";
  EXPECT_EQ(view.devices().inputChooser().combo().get_active_text(), "Varsayılan");
  EXPECT_EQ(view.devices().outputChooser().combo().get_active_text(), "Varsayılan");

  // A device that appears while the dialog is open is listed at once.
  audioDevices->devices.push_back({"mic-new", "Yeni Mikrofon", "audioinput"});
  // Checks that something subscribed to device changes before the callback is invoked; without a
  // subscriber there would be nothing to call.
  ASSERT_TRUE(audioDevices->changed);
  audioDevices->changed();
  ASSERT_TRUE(pumpUntil([&] { return view.devices().inputChooser().combo().get_model()->children().size() == 4; }))
      << "the new device never appeared";

  view.selectTab(1);
  // The volume moves in steps of 5: 137 / 5 is 27.4, rounded to 27, which gives 135 in the heading
  // and later in the saved settings.
  view.voice().volumeSlider().set_value(137);
  EXPECT_EQ(view.voice().volumeHeading().get_text(), "Mikrofon ses seviyesi: %135");
  // Calibration changes the engine and the gate sensitivity in the copy but not the volume, so the
  // 135 set above must survive it.
  view.voice().calibrateButton().clicked();
  EXPECT_EQ(client->state().micVolume(), 100) << "nothing reaches the client before saving";
  view.saveButton().clicked();
  ASSERT_TRUE(waitClosed());

  EXPECT_EQ(client->state().micVolume(), 135);
  EXPECT_EQ(client->state().inputDeviceId(), "abc") << "a missing device is saved unchanged";
  EXPECT_EQ(client->state().noiseEngine(), "webrtc");
  // The stored text is parsed again, which checks the preferences on their own and not only the
  // client's state in memory.
  const auto stored = AudioSettings::fromStored(prefs->get("quatrima_audio_settings"));
  EXPECT_EQ(stored.inputDeviceId, "abc");
  EXPECT_EQ(stored.micVolume, 135);
  EXPECT_EQ(stored.voiceGateSensitivity, 62);
}

// One dialog goes through three saves: the first fails at the audio settings, the second at the
// download folder, and the third succeeds. The dialog has to keep its edits between them.
TEST_F(SettingsDialog, AFailedSaveStaysOpenWithItsMessageAndStartOnBootFromTheClient) {
  // The autostart folder cannot be made: a file stands where its parent should be.
  std::filesystem::create_directories(folder.path());
  std::ofstream(folder.path() / "config") << "not a folder";
  SettingsEntryPoints entries = defaultSettingsEntryPoints();
  // Replaces the folder chooser with one that answers at once, so no native window waits for a
  // user.
  entries.chooseFolder = [](Gtk::Window*, const std::string&) {
    return qtk::Future<std::optional<std::string>>::ready(std::string("/tmp/indirilenler"));
  };
  settings::SettingsDialogView& view = open(entries);
  view.selectTab(2);
  // The button lookup by text further down accepts mapped widgets only, so a button inside a
  // closed category would not be found.
  view.app().category("general").set_expanded(true);
  view.app().startOnBootSwitch().control().set_active(true);
  view.saveButton().clicked();
  ASSERT_TRUE(pumpUntil([&] { return view.notice().get_mapped(); })) << "no failure was shown";
  // Only the prefix is compared, since the rest of the message is the error text of the failed
  // write.
  EXPECT_EQ(view.notice().get_text().substr(0, std::string(text::kSaveFailedPrefix).size()), text::kSaveFailedPrefix);
  // The client put the new settings into its state before the autostart write failed; the switch
  // shows what the state holds now.
  EXPECT_EQ(view.app().startOnBootSwitch().active(), client->state().startOnBoot());
  EXPECT_FALSE(closed.isReady());

  // Now the folder write fails after the settings were stored.
  std::filesystem::remove(folder.path() / "config");
  // Set again because the failed save made the switch follow the client's state, whichever value
  // that was.
  view.app().startOnBootSwitch().control().set_active(true);
  find<Gtk::Button>("", "Değiştir")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return view.app().downloadFolder().get_text() == "/tmp/indirilenler"; }));
  bool folderWriteFailed = false;
  // Every flush passes until the folder key is in the preferences, and the first one after that
  // fails. The flush of the audio settings therefore succeeds, and the failure hits the second
  // save step.
  prefs->answerFlush([&] {
    if (folderWriteFailed || !prefs->contains("receivedFileDownloadDirectory")) return qtk::Future<void>::ready();
    folderWriteFailed = true;
    return qtk::Future<void>::failed(std::make_exception_ptr(std::runtime_error("disk dolu")));
  });
  view.saveButton().clicked();
  // The user sees the fixed folder message, not the "disk dolu" of the exception underneath.
  ASSERT_TRUE(pumpUntil([&] { return view.notice().get_text() == "İndirme klasörü kaydedilemedi."; }))
      << view.notice().get_text();
  EXPECT_TRUE(client->state().startOnBoot()) << "the settings of the first step stay saved";
  EXPECT_TRUE(view.app().startOnBootSwitch().active());
  EXPECT_FALSE(closed.isReady());
  // Taken away before the retry, so the last save runs with normal flushes.
  prefs->answerFlush(nullptr);
  view.saveButton().clicked();
  ASSERT_TRUE(waitClosed());
  // The path was picked once, before the failure, so finding it stored shows that the open dialog
  // kept it for the retry.
  EXPECT_EQ(prefs->getString("receivedFileDownloadDirectory"), std::optional<std::string>("/tmp/indirilenler"));
}

TEST_F(SettingsDialog, CapturesCtrlShiftF5FromTheKeyboard) {
  if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool missing";
  settings::SettingsDialogView& view = open();
  // Goes through the tab bar as a user would, where other tests call selectTab directly.
  view.tabs().segment(1).clicked();
  pumpFor(300ms);
  view.voice().pttField().clicked();
  ASSERT_TRUE(view.voice().pttField().listening());
  EXPECT_EQ(view.voice().pttField().valueLabel().get_text(), text::kPressAKey);
  EXPECT_TRUE(client->desktopTools().globalInputCapture());
  shot("settings-shortcut-listening");

  // The chord arrives as separate key events. Ctrl and Shift alone do not end the listening; F5
  // does, and it is recorded with both modifiers held.
  ASSERT_TRUE(typeWithXdotool("ctrl+shift+F5"));
  ASSERT_TRUE(pumpUntil([&] { return !view.voice().pttField().listening(); })) << "the key never arrived";
  EXPECT_EQ(view.voice().pttField().valueLabel().get_text(), "Ctrl + Shift + F5");
  EXPECT_FALSE(client->desktopTools().globalInputCapture());
  shot("settings-shortcut-captured");

  // Escape while listening is recorded, not taken as closing the dialog.
  view.voice().muteField().clicked();
  ASSERT_TRUE(typeWithXdotool("Escape"));
  ASSERT_TRUE(pumpUntil([&] { return !view.voice().muteField().listening(); }));
  EXPECT_EQ(view.voice().muteField().valueLabel().get_text(), "Esc");
  EXPECT_FALSE(closed.isReady());

  view.saveButton().clicked();
  ASSERT_TRUE(waitClosed());
  // The client keeps the token form, "CTRL+SHIFT+F5", while the field shows the readable "Ctrl +
  // Shift + F5". Both shortcuts reach the client only with this save.
  EXPECT_EQ(client->state().pttKey(), "CTRL+SHIFT+F5");
  EXPECT_EQ(client->state().muteKey(), "ESC");
}

TEST_F(SettingsDialog, WindowKeysReachTheInputStreamOnlyWhileAFieldListens) {
  // Declared before the subscription, so it is destroyed after it and the callback never writes to
  // a dead vector.
  std::vector<GlobalInputEvent> events;
  qtk::Subscription listening = client->globalInputEvents().listen([&](const GlobalInputEvent& e) { events.push_back(e); });
  settings::SettingsDialogView& view = open();
  view.selectTab(1);
  sendKey(GDK_KEY_F5, GDK_CONTROL_MASK);
  // An event that must not come cannot be waited for, so the loop runs for a fixed time before the
  // list is checked.
  pumpFor(100ms);
  EXPECT_TRUE(events.empty()) << "without capture no key is published";

  view.voice().deafenField().clicked();
  // GDK reports the modifiers held before the event, so Shift going down carries only the Ctrl
  // mask. The expected signature "CTRL+SHIFT" includes the pressed key itself.
  sendKey(GDK_KEY_Shift_L, GDK_CONTROL_MASK);
  sendKey(GDK_KEY_F7, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  // The two calls make four GDK events, a press and a release each, yet exactly two may be
  // published. The comparison is for equality, so extra events arriving together with these would
  // make the wait time out.
  ASSERT_TRUE(pumpUntil([&] { return events.size() == 2; })) << "the keys never reached the stream";
  EXPECT_EQ(events[0].key, "SHIFT");
  EXPECT_EQ(events[0].signature, "CTRL+SHIFT");
  EXPECT_EQ(events[1].signature, "CTRL+SHIFT+F7");
  EXPECT_TRUE(events[1].pressed);
  EXPECT_FALSE(events[1].repeat);
  EXPECT_EQ(view.voice().deafenField().valueLabel().get_text(), "Ctrl + Shift + F7");
  EXPECT_FALSE(client->desktopTools().globalInputCapture());
  sendKey(GDK_KEY_F9);
  pumpFor(100ms);
  EXPECT_EQ(events.size(), 2u) << "capture ended with the key taken";
}

TEST_F(SettingsDialog, LastSeenGoesOffOnlyAfterTheQuestionIsAnsweredYes) {
  settings::SettingsDialogView& view = open();
  view.selectTab(2);
  view.app().category("privacy").set_expanded(true);
  pumpFor(200ms);
  // The refusal comes first: it leaves the switch on, so the second round can switch it off again
  // and answer yes.
  for (const char* answer : {"Vazgeç", "Kapat"}) {
    SCOPED_TRACE(answer);
    view.app().showLastSeenSwitch().control().set_active(false);
    ASSERT_TRUE(pumpUntil([&] { return find<Gtk::Button>("", answer) != nullptr; })) << "no question";
    // The widget was just set to off, so reading it as on means the page turned it back while the
    // question is open.
    EXPECT_TRUE(view.app().showLastSeenSwitch().active()) << "the switch waits for the answer";
    if (std::string(answer) == "Kapat") shot("settings-last-seen-question");
    find<Gtk::Button>("", answer)->clicked();
    pumpFor(300ms);
  }
  EXPECT_FALSE(view.app().showLastSeenSwitch().active());
  EXPECT_TRUE(view.app().lastSeenWarning().get_visible());
  EXPECT_TRUE(client->state().showLastSeen()) << "the server learns it only on saving";
}

TEST_F(SettingsDialog, EachTabAsShown) {
  // The running test and its level are written straight into the state. 0.62 then has to appear as
  // "%62", with the stop button shown, without any microphone.
  QuatrimaClientTestAccess::update(*client, {.micTestActive = true, .micLevel = 0.62});
  settings::SettingsDialogView& view = open();
  ASSERT_TRUE(pumpUntil([&] { return view.devices().levelLabel().get_text() == "%62"; }));
  EXPECT_TRUE(view.devices().stop().get_mapped());
  shot("settings-tab-devices");
  view.tabs().segment(1).clicked();
  pumpFor(400ms);
  shot("settings-tab-voice");
  view.tabs().segment(2).clicked();
  view.app().category("general").set_expanded(true);
  view.app().category("gaming").set_expanded(true);
  pumpFor(400ms);
  EXPECT_EQ(view.app().overlayValue().get_text(), "%100");
  EXPECT_EQ(view.app().patchLine().get_text(), "Etkin yama yok");
  shot("settings-tab-app");
  // The open state of a category survives the page's redraws on notifications.
  client->notifyListeners();
  pumpFor(100ms);
  EXPECT_TRUE(view.app().category("gaming").get_expanded());
  view.app().category("general").set_expanded(false);
  view.app().category("gaming").set_expanded(false);
  view.app().category("privacy").set_expanded(true);
  view.app().category("support").set_expanded(true);
  pumpFor(400ms);
  // The page does not scroll by itself, so its parent is expected to be the viewport and the
  // scrolled window to be one level further up. Another container in between makes the cast give
  // null and the test stop here.
  auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(view.app().get_parent()->get_parent());
  ASSERT_NE(scroll, nullptr);
  // The adjustment limits the value to the upper end less one page, so this lands exactly at the
  // bottom.
  scroll->get_vadjustment()->set_value(scroll->get_vadjustment()->get_upper());
  pumpFor(200ms);
  shot("settings-tab-app-privacy-support");
  // The test flag was set by hand, so it is also cleared by hand before the dialog closes.
  QuatrimaClientTestAccess::update(*client, {.micTestActive = false, .micLevel = 0.0});
  view.cancelButton().clicked();
  ASSERT_TRUE(waitClosed());
}

// The application page's rows open what other areas build: account security, diagnostics and
// the account deletion, which closes the settings once the account is gone.
TEST_F(SettingsDialog, TheApplicationPageOpensSecurityDiagnosticsAndTheDeletionThatClosesIt) {
  settings::SettingsDialogView& view = open();
  view.tabs().segment(2).clicked();
  // Both categories are opened first because the button lookups below skip widgets that are not
  // mapped.
  view.app().category("privacy").set_expanded(true);
  view.app().category("support").set_expanded(true);
  pumpFor(300ms);

  struct Row {
    const char* category;
    const char* button;
    const char* opened;
    const char* close;
  };
  for (const Row& row : {Row{"privacy", "Aç", "account-security", "account-security-close"},
                         Row{"support", "Test Et", "diagnostics-screen", "diagnostics-close"}}) {
    SCOPED_TRACE(row.opened);
    // Searched inside the row's own category, since a short label such as "Aç" may also stand on
    // buttons elsewhere in the window.
    Gtk::Button* button = findUnder<Gtk::Button>(view.app().category(row.category), "", row.button);
    ASSERT_NE(button, nullptr);
    button->clicked();
    ASSERT_TRUE(pumpUntil([&] { return find<Gtk::Widget>(row.opened) != nullptr; })) << row.opened << " never opened";
    Gtk::Button* close = find<Gtk::Button>(row.close);
    ASSERT_NE(close, nullptr);
    close->clicked();
    // The opened screen has to be gone before the next row starts, or its widgets could be found
    // by the next lookups.
    ASSERT_TRUE(pumpUntil([&] { return find<Gtk::Widget>(row.opened) == nullptr; })) << row.opened << " never closed";
  }

  // The fake server confirms every deletion without looking at the password, so the text entered
  // below can be anything the dialog accepts.
  server->answer("deleteOwnAccount", [](FakeConnection& connection, const nlohmann::json&) {
    connection.send({{"type", "accountDeleted"}});
  });
  Gtk::Button* deletion = find<Gtk::Button>("", "Sil");
  ASSERT_NE(deletion, nullptr);
  deletion->clicked();
  ASSERT_TRUE(pumpUntil([&] { return find<Gtk::Entry>("account-deletion-password") != nullptr; }));
  find<Gtk::Entry>("account-deletion-password")->set_text("parola-1234");
  find<Gtk::Button>("account-deletion-confirm")->clicked();
  // Neither save nor cancel is clicked: the server's accountDeleted message alone has to bring the
  // settings down.
  EXPECT_TRUE(waitClosed()) << "the settings stay open after the account was deleted";
  EXPECT_EQ(server->countOfType("deleteOwnAccount"), 1u);
}

}  // namespace
}  // namespace quatrima::test
