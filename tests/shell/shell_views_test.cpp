// The shell's own widgets in a real window under Xvfb: the required-update screen follows its
// card and its button does what the state allows, a toast shows over it, the optional prompt
// closes only by its buttons, and a music player's layer slides in and out with its session,
// letting clicks through while hidden. Screenshots land in the build folder's test-artifacts/.
#include <gtest/gtest.h>

#include <filesystem>

#include <gtkmm.h>

#include "app/components/quatrima_toast.h"
#include "app/components/theme.h"
#include "app/screens/shell/views/animated_music_overlay.h"
#include "app/screens/shell/views/optional_update_dialog.h"
#include "app/screens/shell/views/required_update_view.h"
#include "app/ui_logic/kit_geometry.h"
#include "support/loop_pump.h"
#include "toolkit/async/scheduler.h"
#include "tests/support/themed_display.h"

namespace quatrima {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::pumpFor;
using test::pumpUntil;

class ShellViews : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { haveDisplay = test::themedDisplayReady(); }
  void SetUp() override {
    if (!haveDisplay) GTEST_SKIP() << "no X display";
  }

  std::unique_ptr<Gtk::Window> windowWith(Gtk::Widget& content) {
    auto window = std::make_unique<Gtk::Window>();
    window->set_default_size(900, 640);
    ui::applyThemeScope(*window, ui::ThemeKind::electric);
    window->override_background_color(Gdk::RGBA("#070913"));
    window->add(content);
    window->show_all();
    pumpFor(150ms);
    return window;
  }

  static void screenshot(Gtk::Window& window, const std::string& name) { test::saveScreenshot(window, name, 200ms); }

  static bool haveDisplay;
};
bool ShellViews::haveDisplay = false;

TEST_F(ShellViews, RequiredUpdateScreenOffersWhatItsStateAllowsAndAToastShowsOverIt) {
  int retries = 0;
  int installs = 0;
  Gtk::Overlay host;
  auto* view = Gtk::make_managed<RequiredUpdateView>([&] { ++retries; }, [&] { ++installs; });
  host.add(*view);
  auto window = windowWith(host);
  window->move(0, 0);

  RequiredUpdateFacts facts;
  facts.minimumVersion = "6.0.0";
  facts.serverMessage = "Devam etmek için QUATRIMA 6.0.0 veya daha yeni bir sürüme güncellemelisiniz.";
  facts.loading = true;
  view->setCard(requiredUpdateCard(facts));
  EXPECT_FALSE(view->button().get_sensitive());
  EXPECT_EQ(view->buttonText(), "Paket denetleniyor…");

  facts.loading = false;
  facts.flowMessage = "Şu an Linux güncellemesi yayınlanmamış";
  view->setCard(requiredUpdateCard(facts));
  const_cast<Gtk::Button&>(view->button()).clicked();
  EXPECT_EQ(retries, 1);
  EXPECT_EQ(installs, 0);
  ui::showQuatrimaToast(host, "Oda arşivlendi.", "package-x-generic-symbolic");
  ASSERT_TRUE(pumpUntil([&] { return ui::visibleQuatrimaToast(host) != nullptr; }, nullptr, 2s));
  pumpFor(300ms);
  screenshot(*window, "shell-required-update-and-toast");

  facts.flowMessage.clear();
  facts.hasUpdate = true;
  view->setCard(requiredUpdateCard(facts));
  EXPECT_EQ(view->buttonText(), "Şimdi Güncelle");
  const_cast<Gtk::Button&>(view->button()).clicked();
  EXPECT_EQ(installs, 1);
}

TEST_F(ShellViews, OptionalUpdatePromptClosesOnlyByItsButtons) {
  Gtk::Overlay host;
  Gtk::Label page("Ana Sayfa");
  host.add(page);
  auto window = windowWith(host);
  update::AppUpdateInfo info;
  info.version = "5.1.0";
  auto answer = askToInstallUpdate(host, info);
  pumpFor(400ms);
  screenshot(*window, "shell-optional-update-prompt");

  // Find the buttons by their labels.
  Gtk::Button* install = nullptr;
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
    if (auto* button = dynamic_cast<Gtk::Button*>(&widget); button && button->get_label() == "İndir ve Güncelle") {
      install = button;
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
      for (Gtk::Widget* child : container->get_children()) walk(*child);
    }
  };
  walk(host);
  ASSERT_NE(install, nullptr);
  EXPECT_FALSE(answer.isReady());
  install->clicked();
  ASSERT_TRUE(pumpUntil([&] { return answer.isReady(); }, nullptr, 2s));
  EXPECT_TRUE(answer.get());
}

// A player session the test drives.
class TestMusicSession final : public MusicSession {
 public:
  bool active() const override { return true; }
  bool visible() const override { return visible_; }
  void hide() override { setVisible(false); }
  void setVisible(bool visible) {
    visible_ = visible;
    notifyListeners();
  }

 private:
  bool visible_ = false;
};

TEST_F(ShellViews, AMusicLayerSlidesWithItsSessionAndLetsClicksThroughWhileHidden) {
  if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool missing";
  qtk::ScopedVirtualScheduler time;
  int baseClicks = 0;
  int playerClicks = 0;
  Gtk::Overlay host;
  Gtk::Button base("Ana Sayfa");
  base.signal_clicked().connect([&] { ++baseClicks; });
  host.add(base);
  auto session = std::make_shared<TestMusicSession>();
  auto* player = Gtk::make_managed<Gtk::Button>("YouTube Music oynatıcısı");
  player->get_style_context()->add_class("q-filled");
  player->signal_clicked().connect([&] { ++playerClicks; });
  auto* layer = Gtk::make_managed<AnimatedMusicOverlay>(session, *player);
  host.add_overlay(*layer);
  auto window = windowWith(host);
  window->move(0, 0);
  // A real click in the window's middle, through the X server.
  const auto click = [&] {
    int left = 0;
    int top = 0;
    window->get_window()->get_origin(left, top);
    const std::string x = std::to_string(left + window->get_allocated_width() / 2);
    const std::string y = std::to_string(top + window->get_allocated_height() / 2);
    EXPECT_EQ(std::system(("xdotool mousemove " + x + " " + y + " click 1").c_str()), 0);
    pumpFor(200ms, &time);
  };
  // Entered after its first frame, but the session's overlay is not shown: it stays below.
  EXPECT_EQ(layer->offset(), AnimatedMusicOverlay::kHiddenOffset);
  click();
  EXPECT_EQ(baseClicks, 1);
  EXPECT_EQ(playerClicks, 0);

  // Shown: slides in with ease-out cubic over 340 ms.
  session->setVisible(true);
  time.advance(176ms);
  EXPECT_NEAR(layer->offset(), 1.06 * (1 - ui::easeOutCubic(176.0 / 340)), 1e-9);
  time.advance(200ms);
  EXPECT_EQ(layer->offset(), 0.0);
  pumpFor(100ms, &time);
  screenshot(*window, "shell-music-layer-shown");
  click();
  EXPECT_EQ(playerClicks, 1);
  EXPECT_EQ(baseClicks, 1);

  // Hidden: slides out with ease-in cubic and lets clicks through again.
  session->hide();
  time.advance(176ms);
  EXPECT_NEAR(layer->offset(), 1.06 * ui::easeInCubic(176.0 / 340), 1e-9);
  time.advance(200ms);
  EXPECT_EQ(layer->offset(), AnimatedMusicOverlay::kHiddenOffset);
  click();
  EXPECT_EQ(baseClicks, 2);
  EXPECT_EQ(playerClicks, 1);

  // While the main window is hidden the layer does not follow; showing it catches up.
  MusicRenderingGate::windowVisible().setValue(false);
  session->setVisible(true);
  time.advance(400ms);
  EXPECT_FALSE(layer->shown());
  MusicRenderingGate::windowVisible().setValue(true);
  EXPECT_TRUE(layer->shown());
  time.advance(400ms);
  EXPECT_EQ(layer->offset(), 0.0);
}

}  // namespace
}  // namespace quatrima
