// The media dialogs in a real window: the source dialog lists the X screen and a window with
// their thumbnails and closes with the choice; the camera preview shows the fake engine's
// cameras and always releases its preview before it closes.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>

#include "app/screens/media_share/views/camera_preview_dialog.h"
#include "app/screens/media_share/views/screen_source_dialog.h"
#include "tests/support/dialog_host_fixture.h"
#include "tests/support/fake_media_engine.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;

class MediaShareDialogs : public ::testing::Test {
 protected:
  // The ready check comes first because the second one asks GDK for its default display. X11 is
  // needed since the sources are X11 ones and the expected id is an X window id. When skipped, ui
  // stays null.
  void SetUp() override {
    if (!test::themedDisplayReady()) GTEST_SKIP() << "no X display";
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) GTEST_SKIP() << "not an X display";
    ui = std::make_unique<test::DialogWindow>(1280, 800);
  }

  // An empty result stands for a cancelled dialog and also for one that didn't close within 5 s;
  // the timeout records a failure of its own, so the two can be told apart. ADD_FAILURE is used
  // because an ASSERT can't return a value.
  template <class T>
  std::optional<T> closedWith(const qtk::Future<std::optional<T>>& closing, const std::string& what) {
    if (!test::pumpUntil([&] { return closing.isReady(); }, nullptr, 5s)) {
      ADD_FAILURE() << "the dialog did not close: " << what;
      return std::nullopt;
    }
    return closing.get();
  }

  // Clicks the button that holds `inside`; false when there is none.
  static bool clickAround(Gtk::Widget* inside) {
    // The climb starts at the widget itself and a null start ends it at once, so the result of
    // find can be passed in unchecked.
    for (Gtk::Widget* widget = inside; widget != nullptr; widget = widget->get_parent()) {
      if (auto* button = dynamic_cast<Gtk::Button*>(widget)) {
        button->clicked();
        test::pumpFor(50ms);
        return true;
      }
    }
    return false;
  }

  std::unique_ptr<test::DialogWindow> ui;
};

TEST_F(MediaShareDialogs, TheSourceDialogListsTheScreenAndAWindowWithThumbnailsAndClosesWithTheChoice) {
  Gtk::Window other;
  other.set_title("Test Penceresi");
  other.set_default_size(300, 200);
  other.override_background_color(Gdk::RGBA("#d02020"));
  other.show_all();
  test::pumpFor(200ms);
  std::shared_ptr<DesktopSources> sources = makeX11DesktopSources();
  // The dialog doesn't block: it hands back a future, and the test plays the user until closing is
  // ready.
  auto closing = showScreenSourceDialog(*ui->host, sources);
  ASSERT_NE(ui->await<Gtk::Label>("", "Ekran 1"), nullptr) << "the screen was not listed";
  Gtk::Button* start = ui->await<Gtk::Button>("screen-source-start");
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(start->get_sensitive()) << "the first screen is chosen";
  ui->screenshot("screen_source_dialog_screens");

  ASSERT_TRUE(clickAround(ui->find<Gtk::Label>("", "Pencereler")));
  ASSERT_NE(ui->await<Gtk::Label>("", "Test Penceresi"), nullptr) << "the test window was not listed";
  ui->screenshot("screen_source_dialog_windows");
  // The tile is the button around the name.
  ASSERT_TRUE(clickAround(ui->find<Gtk::Label>("", "Test Penceresi")));
  test::pumpFor(50ms);
  ASSERT_TRUE(ui->click("screen-source-start"));
  const auto chosen = closedWith(closing, "the share button");
  ASSERT_TRUE(chosen);
  // A window is identified by "window:" and its X id in decimal, so id 7 would give "window:7".
  EXPECT_EQ(chosen->sourceId, "window:" + std::to_string(gdk_x11_window_get_xid(other.get_window()->gobj())));
  EXPECT_EQ(chosen->secondarySourceId, std::nullopt);
  EXPECT_EQ(chosen->quality, "balanced");

  // While the old dialog is still there its widgets share these names, and the cancel click could
  // land on the wrong one.
  test::pumpFor(500ms);  // the first dialog fades out
  auto cancelling = showScreenSourceDialog(*ui->host, sources);
  ASSERT_TRUE(ui->click("screen-source-cancel"));
  EXPECT_EQ(closedWith(cancelling, "İptal"), std::nullopt);
}

class CameraPreviewDialogTest : public MediaShareDialogs {
 protected:
  // The window (and a dialog still fading out) goes before the engine its renderers log to.
  void TearDown() override {
    // engine is a member of this class and ui of the base, so left to the destructors engine would
    // go first. The pump lets pending GTK work finish while engine still exists.
    ui.reset();
    test::pumpFor(50ms);
  }

  // The callbacks capture the fixture, so each call reaches engine as the test has set it up at
  // that moment.
  CameraPreviewPort port() {
    CameraPreviewPort made;
    made.createRenderer = [this] { return engine.createVideoRenderer(); };
    made.openCamera = [this](const std::string& id) {
      return engine.openVideo({.kind = media::VideoSourceKind::Camera, .deviceId = id});
    };
    made.listCameras = [this] { return engine.listVideoInputs(); };
    return made;
  }

  test::FakeMediaEngine engine;
};

TEST_F(CameraPreviewDialogTest, ListsTheCamerasPreviewsTheChosenOneAndReleasesItBeforeClosing) {
  engine.cameras = {{"cam-1", "Ön Kamera"}, {"cam-2", " "}};
  engine.defaultCameraId = "cam-1";
  auto closing = showCameraPreviewDialog(*ui->host, port());
  Gtk::Button* confirm = ui->await<Gtk::Button>("camera-preview-confirm");
  ASSERT_NE(confirm, nullptr);
  ASSERT_TRUE(test::pumpUntil([&] { return confirm->get_sensitive(); }, nullptr, 5s)) << "the preview never ran";
  auto* devices = ui->await<Gtk::ComboBoxText>("camera-preview-devices");
  ASSERT_NE(devices, nullptr);
  EXPECT_EQ(devices->get_active_id(), "cam-1") << "the default camera is the listed one its track names";
  devices->set_active(1);
  test::pumpFor(100ms);
  EXPECT_EQ(devices->get_active_id(), "cam-2");
  EXPECT_EQ(devices->get_active_text(), "Kamera 2") << "a blank label is listed by its position";
  // One request comes from the preview on opening and one from the switch to cam-2.
  ASSERT_EQ(engine.videoRequests.size(), 2u);
  EXPECT_EQ(engine.videoRequests.back().deviceId, "cam-2");
  EXPECT_EQ(engine.liveVideoTracks(), 1) << "the first preview was not released";
  engine.videoRenderers.front()->show(media::VideoFrame{});
  ui->screenshot("camera_preview_dialog");
  ASSERT_TRUE(ui->click("camera-preview-confirm"));
  const auto chosen = closedWith(closing, "Kamerayı aç");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->deviceId, "cam-2");
  // Read with no pumping after the future was ready, so a release that came later than the closing
  // would fail here.
  EXPECT_EQ(engine.liveVideoTracks(), 0) << "the preview outlived the dialog";
}

TEST_F(CameraPreviewDialogTest, AnOlderOpeningLosesToANewerOneAndCancellingReleasesEverything) {
  engine.cameras = {{"cam-1", "Ön Kamera"}, {"cam-2", "Arka Kamera"}, {"cam-3", "USB Kamera"}};
  engine.defaultCameraId = "cam-1";
  auto closing = showCameraPreviewDialog(*ui->host, port());
  auto* devices = ui->await<Gtk::ComboBoxText>("camera-preview-devices");
  ASSERT_NE(devices, nullptr);
  // cam-1 has to be open before holdVideoOpens goes on, or its opening could be the one held and
  // the count of 1 would not mean cam-2.
  ASSERT_TRUE(test::pumpUntil([&] { return devices->get_active_id() == "cam-1"; }, nullptr, 5s));
  // cam-2 is still opening when cam-3 is chosen, and cam-3 fails.
  engine.holdVideoOpens = true;
  devices->set_active_id("cam-2");
  ASSERT_TRUE(test::pumpUntil([&] { return engine.heldVideoOpens.size() == 1; }, nullptr, 5s));
  // Set once cam-2 is already waiting, so the failure falls on cam-3. Releasing cam-2 afterwards
  // makes the older request finish last, and its track must be dropped instead of becoming the
  // preview.
  engine.failures.failOn("openVideo", "Exception: kamera meşgul");
  devices->set_active_id("cam-3");
  test::pumpFor(50ms);
  engine.releaseVideoOpen();
  test::pumpFor(50ms);
  EXPECT_EQ(engine.liveVideoTracks(), 0) << "the older opening kept its camera";
  EXPECT_NE(ui->await<Gtk::Label>("", "kamera meşgul"), nullptr) << "the newest failure shows without its prefix";
  EXPECT_FALSE(ui->find<Gtk::Button>("camera-preview-confirm")->get_sensitive());
  ASSERT_TRUE(ui->click("camera-preview-cancel"));
  EXPECT_EQ(closedWith(closing, "İptal"), std::nullopt);
  EXPECT_EQ(engine.liveVideoTracks(), 0);
  // Unlike the track count, the renderer's disposal is waited for, because it may come after the
  // dialog has closed.
  ASSERT_TRUE(test::pumpUntil([&] { return engine.videoRenderers.front()->disposed; }, nullptr, 5s))
      << "the preview's renderer outlived the dialog";
}

}  // namespace
}  // namespace quatrima
