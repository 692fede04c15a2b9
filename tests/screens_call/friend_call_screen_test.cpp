// The friend call screen in real windows, stacked by the shell's call layers over a window's
// overlay, for a call the client accepted on the recording fake engine: the waiting card, the
// peer's video and picture-in-picture, the narrow and wide layouts, the minimised bar, the
// picture-in-picture swap on a real click, the volume dialog, and windows only 300 px high.
#include <gtkmm.h>

#include <cstdlib>
#include <optional>

#include "app/screens/call/friend_call_screen.h"
#include "app/screens/shell/call_layers.h"
#include "app/services/client/voice/voice_module.h"
#include "tests/support/dialog_host_fixture.h"
#include "tests/support/fake_media_engine.h"

namespace quatrima {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class FriendCallScreenTest : public test::DialogHostTest {
 protected:
  void SetUp() override {
    if (!displayReady()) GTEST_SKIP() << "no X display";
    secrets->write("quatrima_session", "token-a");
    welcomeWith();
    signInAs("a", "token-a");
    QuatrimaClientConfig configuration = config();
    configuration.mediaEngine = engine;
    startClient(std::move(configuration));
    client->connect();
    ASSERT_TRUE(pumpUntil([this] { return client->state().user().has_value(); })) << "waited for the sign-in";
  }

  void TearDown() override {
    following_ = {};
    layers.reset();
    ui.reset();
  }

  // A window of this size whose overlay stacks the call layers as the shell does.
  void open(int width, int height) {
    following_ = {};
    layers.reset();
    ui = std::make_unique<test::DialogWindow>(width, height, time.get());
    ui->window->resize(width, height);
    layers = std::make_unique<CallLayers>(*ui->host, *client);
    layers->show(RoutePlan{RouteKey::Home, {ShellLayer::FriendCall, ShellLayer::CallPanel}});
    following_ = client->listen([this] { layers->followState(); });
    settle();
  }

  void settle() { test::pumpFor(150ms, time.get()); }

  // The call with "Ayşe" (connection c2) is accepted; this side offers.
  void accepted() {
    receive({{"type", "friendCallAccepted"},
             {"callId", "call-1"},
             {"peer", {{"id", "c2"}, {"userId", "u2"}, {"name", "Ayşe Yılmaz"}, {"avatarColor", "#38F6A1"}}},
             {"initiator", true}});
    ASSERT_TRUE(pumpUntil([this] { return view() != nullptr; })) << "waited for the call screen";
    settle();
  }
  // The peer's screen and camera arrive, announced.
  void peerVideo() {
    receive({{"type", "friendSignal"}, {"callId", "call-1"}, {"from", "c2"},
             {"data", {{"mediaKind", {{"streamId", "peer-cam"}, {"kind", "camera"}, {"active", true}}}}}});
    peer().raiseTrack(media::MediaKind::Video, {"peer-screen"});
    peer().raiseTrack(media::MediaKind::Video, {"peer-cam"});
    settle();
  }

  FriendCallView* view() { return layers ? layers->callScreen().view() : nullptr; }
  test::FakePeerConnection& peer() { return *engine->peers.back(); }
  // The widget's box in the window (an overlay's children have windows of their own, so their
  // allocations start at 0, 0).
  Gtk::Allocation allocationOf(Gtk::Widget& widget) {
    int x = 0;
    int y = 0;
    widget.translate_coordinates(*ui->window, 0, 0, x, y);
    return Gtk::Allocation(x, y, widget.get_allocated_width(), widget.get_allocated_height());
  }

  // The middle of `widget` in the X screen's coordinates, as xdotool takes them ("X Y").
  std::optional<std::string> middleOf(Gtk::Widget& widget) {
    int x = 0;
    int y = 0;
    if (!widget.translate_coordinates(*ui->window, widget.get_allocated_width() / 2, widget.get_allocated_height() / 2, x, y)) {
      return std::nullopt;
    }
    int originX = 0;
    int originY = 0;
    ui->window->get_window()->get_origin(originX, originY);
    return std::to_string(originX + x) + " " + std::to_string(originY + y);
  }

  // Runs xdotool with `actions`, then lets the window take the events.
  bool xdotool(const std::string& actions) {
    if (std::system(("xdotool " + actions + " >/dev/null 2>&1").c_str()) != 0) return false;
    settle();
    return true;
  }

  // A real click through the X server at the middle of `widget`.
  bool clickWithPointer(Gtk::Widget& widget) {
    const auto middle = middleOf(widget);
    return middle && xdotool("mousemove --sync " + *middle + " click 1");
  }

  // A real drag through the X server from the middle of `widget` by (dx, dy), in small steps.
  bool dragWithPointer(Gtk::Widget& widget, int dx, int dy) {
    const auto middle = middleOf(widget);
    if (!middle) return false;
    // No --sync here: the pointer may already rest there, and then no motion ever comes.
    std::string actions = "mousemove " + *middle + " sleep 0.1 mousedown 1";
    for (int step = 1; step <= 4; ++step) {
      actions += " mousemove_relative -- " + std::to_string(dx / 4) + " " + std::to_string(dy / 4) + " sleep 0.05";
    }
    return xdotool(actions + " mouseup 1");
  }

  std::shared_ptr<test::FakeMediaEngine> engine = std::make_shared<test::FakeMediaEngine>();
  std::unique_ptr<CallLayers> layers;

 private:
  qtk::Subscription following_;
};

TEST_F(FriendCallScreenTest, TheWideScreenWaitsThenShowsThePeersVideoAndShrinksToABar) {
  open(1000, 700);
  accepted();
  FriendCallView& call = *view();
  EXPECT_TRUE(call.waitingCard().get_visible());
  EXPECT_FALSE(call.mainPicture().get_visible());
  EXPECT_FALSE(call.header().expandButton().get_visible()) << "nothing to expand";
  EXPECT_EQ(call.header().subtitle(), "Özel görüşme bağlanıyor…");
  EXPECT_EQ(call.waitingCard().lineText(), "Bağlanıyor…");
  EXPECT_EQ(call.controls().buttons().size(), 6u);
  EXPECT_EQ(allocationOf(layers->callScreen().layer()).get_width(), 1000) << "the call fills the window";
  peer().raiseConnectionState(media::PeerConnectionState::Connected);
  settle();
  EXPECT_EQ(call.header().subtitle(), "Özel görüşme bağlı");
  EXPECT_EQ(call.waitingCard().lineText(), "Görüşmede");
  test::saveScreenshot(*ui->window, "friend_call_wide_waiting", 300ms);
  const auto speaking = [this](bool value) {
    receive({{"type", "friendSignal"}, {"callId", "call-1"}, {"from", "c2"}, {"data", {{"speaking", value}}}});
    settle();
  };
  speaking(true);
  EXPECT_EQ(call.waitingCard().lineText(), "Konuşuyor");
  test::saveScreenshot(*ui->window, "friend_call_wide_peer_speaking", 300ms);
  speaking(false);
  EXPECT_EQ(call.waitingCard().lineText(), "Görüşmede");

  peerVideo();
  EXPECT_TRUE(call.mainPicture().get_visible());
  EXPECT_EQ(call.mainPicture().stream()->id(), "peer-screen");
  EXPECT_TRUE(call.pictureInPicture().get_visible());
  EXPECT_EQ(call.pictureInPicture().label(), "Kamera");
  EXPECT_FALSE(call.waitingCard().get_visible());
  EXPECT_EQ(call.controls().buttons().size(), 7u) << "the peer's screen audio joins the bar";
  // The picture-in-picture at its start: 24 % of the width, lifted to 82 from the top.
  const Gtk::Allocation pip = allocationOf(call.pictureInPicture());
  EXPECT_EQ(pip.get_x(), 28);
  EXPECT_EQ(pip.get_y(), 82);
  EXPECT_EQ(pip.get_width(), 240);
  test::saveScreenshot(*ui->window, "friend_call_wide_video", 300ms);

  // A real click on the picture-in-picture swaps the main media and the label.
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
  ASSERT_TRUE(clickWithPointer(call.pictureInPicture())) << "xdotool clicked";
  EXPECT_TRUE(pumpUntil([&] { return call.primaryKind() == "camera"; }, 3s)) << "waited for the swap";
  EXPECT_EQ(call.mainPicture().stream()->id(), "peer-cam");
  EXPECT_EQ(call.pictureInPicture().label(), "Ekran");
  EXPECT_EQ(call.pictureInPicture().stream()->id(), "peer-screen");

  // Dragged 100 px right and 60 px down with the pointer, and kept inside the window when
  // dragged far off to the bottom right.
  const Gtk::Allocation before = allocationOf(call.pictureInPicture());
  ASSERT_TRUE(dragWithPointer(call.pictureInPicture(), 100, 60));
  EXPECT_TRUE(pumpUntil([&] { return allocationOf(call.pictureInPicture()).get_x() == before.get_x() + 100; }, 3s))
      << "waited for the picture-in-picture to follow the pointer";
  // The stored offset moves from its start (28, 28) unclamped; only where it shows is clamped.
  EXPECT_EQ(allocationOf(call.pictureInPicture()).get_y(), 28 + 60);
  EXPECT_EQ(call.primaryKind(), "camera") << "a drag is no tap";
  ASSERT_TRUE(dragWithPointer(call.pictureInPicture(), 900, 900));
  settle();
  EXPECT_EQ(allocationOf(call.pictureInPicture()).get_x(), 1000 - 12 - before.get_width());
  EXPECT_EQ(allocationOf(call.pictureInPicture()).get_y(), 700 - 110 - before.get_height());
  test::saveScreenshot(*ui->window, "friend_call_wide_dragged", 300ms);

  // Minimised: only the bar, at the top right; the rest of the window is the screen below.
  call.header().minimizeButton().clicked();
  settle();
  EXPECT_TRUE(call.minimized());
  EXPECT_TRUE(call.bar().get_visible());
  EXPECT_FALSE(call.controls().get_visible());
  const Gtk::Allocation bar = allocationOf(layers->callScreen().layer());
  EXPECT_EQ(bar.get_x(), 1000 - 24 - 310);
  EXPECT_EQ(bar.get_y(), 24);
  EXPECT_EQ(bar.get_width(), 310);
  EXPECT_EQ(call.bar().subtitle(), "Görüşmeye dön");
  test::saveScreenshot(*ui->window, "friend_call_minimised", 300ms);
  call.bar().restoreButton().clicked();
  settle();
  EXPECT_FALSE(call.minimized());
  EXPECT_EQ(allocationOf(layers->callScreen().layer()).get_width(), 1000);
  EXPECT_EQ(call.primaryKind(), "camera") << "the view keeps its state while the call runs";
}

TEST_F(FriendCallScreenTest, TheNarrowScreenStacksItsPartsAndOffersTheCompactBar) {
  open(700, 760);
  accepted();
  peerVideo();
  FriendCallView& call = *view();
  std::vector<std::string> tooltips;
  for (Gtk::Button* button : call.controls().buttons()) tooltips.push_back(button->get_tooltip_text());
  EXPECT_EQ(tooltips, (std::vector<std::string>{"Mikrofonu kapat", "Tüm sesleri kapat", "Kamerayı aç", "Ekran paylaş",
                                                "Görüşmeyi bitir"}));
  const Gtk::Allocation pip = allocationOf(call.pictureInPicture());
  const Gtk::Allocation media = allocationOf(call.mainPicture());
  EXPECT_EQ(pip.get_x(), 8);
  EXPECT_EQ(pip.get_y(), media.get_y() + 8);
  EXPECT_EQ(pip.get_width(), 140);
  EXPECT_EQ(media.get_width(), 700);
  EXPECT_GT(allocationOf(call.controls()).get_y(), media.get_y() + media.get_height() - 1);
  test::saveScreenshot(*ui->window, "friend_call_narrow_video", 300ms);

  // The own microphone closed: the button turns red with the other tooltip, and the peer is told.
  server->clearFrames();
  call.controls().buttonFor(CallControlKind::Microphone).clicked();
  settle();
  EXPECT_TRUE(client->state().muted());
  EXPECT_EQ(call.controls().buttonFor(CallControlKind::Microphone).get_tooltip_text(), "Mikrofonu aç");
  ASSERT_FALSE(server->framesOfType("friendSignal").empty());
  EXPECT_EQ(server->framesOfType("friendSignal").back()["data"], (json{{"micState", {{"muted", true}}}}));
  test::saveScreenshot(*ui->window, "friend_call_narrow_muted", 300ms);
}

TEST_F(FriendCallScreenTest, ThePeerVolumeDialogStoresAndPlaysEachValue) {
  open(1000, 700);
  accepted();
  peer().raiseTrack(media::MediaKind::Audio, {"peer-mic"});
  settle();
  view()->controls().buttonFor(CallControlKind::PeerVolume).clicked();
  auto* slider = ui->await<Gtk::Scale>("quatrima-call-volume-slider");
  ASSERT_NE(slider, nullptr) << "the volume dialog opened";
  EXPECT_NE(ui->find<Gtk::Label>("", "Ayşe Yılmaz ses düzeyi"), nullptr);
  slider->set_value(150);
  settle();
  EXPECT_EQ(*client->state().userVolumes().find("u2"), 150.0);
  EXPECT_DOUBLE_EQ(engine->renderers.at(0)->volume(), 1.5);
  test::saveScreenshot(*ui->window, "friend_call_volume_dialog", 300ms);
  ASSERT_TRUE(ui->click("", "Sıfırla"));
  settle();
  EXPECT_EQ(*client->state().userVolumes().find("u2"), 100.0);
  EXPECT_DOUBLE_EQ(engine->renderers.at(0)->volume(), 1.0);
  ASSERT_TRUE(ui->click("", "Tamam"));
  EXPECT_TRUE(pumpUntil([&] { return ui->find<Gtk::Scale>("quatrima-call-volume-slider") == nullptr; })) << "closed";
}

TEST_F(FriendCallScreenTest, WindowsOnly300PixelsHighStillShowTheCall) {
  for (const int width : {1000, 700}) {
    SCOPED_TRACE(width);
    open(width, 300);
    if (!view()) accepted();
    if (engine->peers.size() == 1 && !view()->pictureInPicture().get_visible()) peerVideo();
    FriendCallView& call = *view();
    EXPECT_TRUE(call.pictureInPicture().get_visible());
    const Gtk::Allocation pip = allocationOf(call.pictureInPicture());
    EXPECT_GE(pip.get_y(), 0);
    test::saveScreenshot(*ui->window, "friend_call_300_high_" + std::to_string(width), 300ms);
  }
}

}  // namespace
}  // namespace quatrima

namespace quatrima {
namespace {

// A striped test picture in the renderers' BGRx layout.
media::VideoFrame stripes(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
  const int stride = width * 4;
  std::shared_ptr<std::uint8_t> pixels(new std::uint8_t[static_cast<std::size_t>(stride) * height], std::default_delete<std::uint8_t[]>());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* pixel = pixels.get() + y * stride + x * 4;
      const bool light = (x / 40) % 2 == 0;
      pixel[0] = light ? blue : blue / 3;
      pixel[1] = light ? green : green / 3;
      pixel[2] = light ? red : red / 3;
      pixel[3] = 0xFF;
    }
  }
  return {width, height, stride, pixels};
}

// The fake renderer showing the stream `streamId`; none when no renderer shows it.
test::FakeVideoRenderer* rendererOf(test::FakeMediaEngine& engine, const std::string& streamId) {
  for (const auto& renderer : engine.videoRenderers) {
    if (renderer->source() && renderer->source()->id() == streamId) return renderer.get();
  }
  return nullptr;
}

// The camera button opens the camera preview and starts the chosen camera, whose own picture
// shows mirrored; the peer's screen and camera draw their frames in the main surface and the
// picture-in-picture.
TEST_F(FriendCallScreenTest, TheCameraButtonStartsThePreviewedCameraAndEveryVideoDrawsItsFrames) {
  engine->cameras = {{"cam-1", "Ön Kamera"}};
  engine->defaultCameraId = "cam-1";
  open(1000, 700);
  accepted();
  peerVideo();
  FriendCallView& call = *view();
  test::FakeVideoRenderer* peerScreen = rendererOf(*engine, "peer-screen");
  test::FakeVideoRenderer* peerCamera = rendererOf(*engine, "peer-cam");
  ASSERT_TRUE(peerScreen != nullptr && peerCamera != nullptr) << "the call made a renderer per video";
  peerScreen->show(stripes(1280, 720, 0xE0, 0x90, 0x30));
  peerCamera->show(stripes(320, 240, 0x40, 0xC0, 0xF0));
  settle();
  EXPECT_GT(call.mainPicture().framesDrawn(), 0u) << "the peer's screen was not drawn";
  EXPECT_GT(call.pictureInPicture().framesDrawn(), 0u) << "the peer's camera was not drawn";
  EXPECT_FALSE(call.ownCameraPicture().get_visible()) << "no own camera yet";

  call.controls().buttonFor(CallControlKind::Camera).clicked();
  Gtk::Button* confirm = ui->await<Gtk::Button>("camera-preview-confirm");
  ASSERT_NE(confirm, nullptr) << "the camera button opened no preview";
  ASSERT_TRUE(pumpUntil([&] { return confirm->get_sensitive(); })) << "the preview never ran";
  ASSERT_TRUE(ui->click("camera-preview-confirm"));
  ASSERT_TRUE(pumpUntil([&] { return client->state().cameraEnabled(); })) << client->state().status();
  ASSERT_NE(client->voice().video().localCameraRenderer(), nullptr);
  auto* own = dynamic_cast<test::FakeVideoRenderer*>(client->voice().video().localCameraRenderer().get());
  ASSERT_NE(own, nullptr);
  own->show(stripes(320, 240, 0x30, 0x30, 0xD0));
  settle();
  EXPECT_TRUE(call.ownCameraPicture().get_visible());
  EXPECT_TRUE(call.ownCameraPicture().mirrored());
  EXPECT_GT(call.ownCameraPicture().framesDrawn(), 0u) << "the own camera was not drawn";
  test::saveScreenshot(*ui->window, "friend_call_wide_frames", 300ms);

  // Pressed again, the camera stops without a dialog.
  call.controls().buttonFor(CallControlKind::Camera).clicked();
  ASSERT_TRUE(pumpUntil([&] { return !client->state().cameraEnabled(); })) << "the camera stayed on";
  settle();
  EXPECT_FALSE(call.ownCameraPicture().get_visible());
}

// The share button opens the screen source dialog; cancelling it starts nothing.
TEST_F(FriendCallScreenTest, TheShareButtonOpensTheSourceDialog) {
  open(1000, 700);
  accepted();
  view()->controls().buttonFor(CallControlKind::ScreenShare).clicked();
  ASSERT_NE(ui->await<Gtk::Button>("screen-source-cancel"), nullptr) << "the share button opened no source dialog";
  ASSERT_TRUE(ui->click("screen-source-cancel"));
  settle();
  EXPECT_FALSE(client->state().screenSharing());
}

}  // namespace
}  // namespace quatrima
