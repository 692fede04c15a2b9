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
#include "app/screens/shell/views/call_panel.h"
#include "app/screens/shell/views/invite_panel.h"
#include "app/screens/shell/views/snack_bar.h"
#include "app/screens/shell/views/update_progress_dialog.h"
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

// Puts real GTK widgets into a window on an X display and checks what they show, where they are
// and which callbacks they fire. Each test builds its content on the stack, hands it to
// windowWith, which themes and shows it, then changes some state and lets the loop run before it
// looks. Whether a display is ready is found once for the suite and kept in a static flag, and
// SetUp skips each test without one. Tests that measure animation or display times install a
// virtual scheduler before they create the widgets and move the time on themselves; the others
// wait in real time.
class ShellViews : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { haveDisplay = test::themedDisplayReady(); }
  void SetUp() override {
    // A skip raised in SetUp also keeps the test body from running, so the bodies may create
    // windows without asking again.
    if (!haveDisplay) GTEST_SKIP() << "no X display";
  }

  // The window does not own `content`: callers declare the content first, so that the returned
  // window is destroyed before it. The loop runs for 150 ms before the return, which gives GTK
  // time to map the window and lay it out; sizes and positions read earlier could still be unset.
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
  // An overlay rather than a plain container, because the toast has to be laid over the view later
  // in the test.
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

  // The same facts object is changed step by step, so the version and the server's message stay as
  // they were. With loading over, a flow message and no update, the click must count as a retry
  // and not as an install.
  facts.loading = false;
  facts.flowMessage = "Şu an Linux güncellemesi yayınlanmamış";
  view->setCard(requiredUpdateCard(facts));
  // The view hands its button out as const, while clicked() is a non-const call that emits the
  // signal directly, without a pointer event.
  const_cast<Gtk::Button&>(view->button()).clicked();
  EXPECT_EQ(retries, 1);
  EXPECT_EQ(installs, 0);
  ui::showQuatrimaToast(host, "Oda arşivlendi.", "package-x-generic-symbolic");
  ASSERT_TRUE(pumpUntil([&] { return ui::visibleQuatrimaToast(host) != nullptr; }, nullptr, 2s));
  pumpFor(300ms);
  screenshot(*window, "shell-required-update-and-toast");

  // With the message gone and an update on offer, the same button now leads to the install
  // callback, so the first click's zero installs become one.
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
  // A std::function, since the lambda has to call itself by name. The walk goes on after a match,
  // so if several buttons had this label the last one would be kept.
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
    if (auto* button = dynamic_cast<Gtk::Button*>(&widget); button && button->get_label() == "İndir ve Güncelle") {
      install = button;
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
      for (Gtk::Widget* child : container->get_children()) walk(*child);
    }
  };
  walk(host);
  // A fatal assertion, because the pointer is dereferenced below.
  ASSERT_NE(install, nullptr);
  // The prompt has been up for the 400 ms pumped above, and its future must still be pending: time
  // alone gives no answer.
  EXPECT_FALSE(answer.isReady());
  install->clicked();
  ASSERT_TRUE(pumpUntil([&] { return answer.isReady(); }, nullptr, 2s));
  EXPECT_TRUE(answer.get());
}

// The first widget at or below `root` that `match` accepts.
Gtk::Widget* findWidget(Gtk::Widget& root, const std::function<bool(Gtk::Widget&)>& match) {
  // The parent is tested before its children and the children in order, so the first match in
  // depth-first order wins. An accepted container hides matches inside it, and null means that
  // nothing matched.
  if (match(root)) return &root;
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    for (Gtk::Widget* child : container->get_children()) {
      if (Gtk::Widget* found = findWidget(*child, match)) return found;
    }
  }
  return nullptr;
}

// Reads the font GTK resolves for each label instead of the style sheet, so a rule that is
// overridden or never applied shows up as a wrong size.
TEST_F(ShellViews, TheShellsOwnTextsAreDrawnAtTheReadableSize) {
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  auto* required = Gtk::make_managed<RequiredUpdateView>([] {}, [] {});
  required->setCard(requiredUpdateCard({}));
  column.pack_start(*required, true, true);
  auto* invite = Gtk::make_managed<InvitePanel>("ABC1234", InvitePanelActions{});
  column.pack_start(*invite, false, false);
  auto* call = Gtk::make_managed<CallPanel>([](CallPanelAction) {});
  column.pack_start(*call, false, false);
  auto window = windowWith(column);

  // Declared sizes; each is drawn 1.2 times larger.
  const struct {
    const char* styleClass;
    double declared;
  } cases[] = {{"q-required-update-title", 28}, {"q-required-update-footer", 12}, {"q-invite-title", 20},
               {"q-invite-text", 13},           {"q-call-title", 13},             {"q-call-party", 12}};
  for (const auto& c : cases) {
    Gtk::Widget* label = findWidget(column, [&](Gtk::Widget& widget) {
      // The class must sit on the label itself; a class set only on a surrounding box does not
      // count.
      return dynamic_cast<Gtk::Label*>(&widget) != nullptr && widget.get_style_context()->has_class(c.styleClass);
    });
    ASSERT_NE(label, nullptr) << c.styleClass;
    const Pango::FontDescription font = label->get_style_context()->get_font();
    // GTK turns CSS pixels into points (72 of 96) unless the size is absolute.
    const double size = double(font.get_size()) / PANGO_SCALE;
    // For the title declared at 28, 28 × 1.2 gives 33.6 pixels. GTK may report that as 25.2
    // points, and 25.2 × 96 / 72 is 33.6 again. Pango stores sizes as whole numbers of 1/1024,
    // hence the small tolerance below.
    const double pixels = font.get_size_is_absolute() ? size : size * 96 / 72;
    EXPECT_NEAR(pixels, c.declared * 1.2, 0.05) << c.styleClass;
  }
}

TEST_F(ShellViews, TheUpdateDialogFollowsTheInstallationAndClosesOnlyWhenItEnds) {
  Gtk::Overlay host;
  Gtk::Label page("Ana Sayfa");
  host.add(page);
  auto window = windowWith(host);
  // Looks the view up afresh at each call, since it leaves the host when the dialog ends and a
  // stored pointer would dangle. The static_cast is sound because the predicate has already
  // checked the type, and a null result stays null.
  const auto progressView = [&] {
    return static_cast<UpdateProgressView*>(
        findWidget(host, [](Gtk::Widget& widget) { return dynamic_cast<UpdateProgressView*>(&widget) != nullptr; }));
  };

  // Both endings run in the same host, so the second pass also shows that a new dialog can open
  // after the first has gone.
  for (const bool fails : {false, true}) {
    // Empty until the dialog asks for the installation to start. Its value therefore tells that
    // the start function was called, and the test alone decides when the installation ends.
    std::optional<qtk::Completer<void>> installation;
    update::UpdateProgressCallback report;
    auto done = showUpdateProgressDialog(host, [&](update::UpdateProgressCallback onProgress) {
      report = std::move(onProgress);
      installation.emplace();
      return installation->future();
    });
    // Waits for both the start call and the view, as `report` and progressView() are used without
    // further checks below.
    ASSERT_TRUE(pumpUntil([&] { return installation.has_value() && progressView() != nullptr; }, nullptr, 2s));
    EXPECT_NE(findWidget(host, [](Gtk::Widget& widget) {
                auto* label = dynamic_cast<Gtk::Label*>(&widget);
                return label != nullptr && label->get_text() == "QUATRIMA güncelleniyor";
              }),
              nullptr);
    // 104857600 bytes are 100 × 1024 × 1024 and the total is twice that, which gives the fraction
    // 0.5, the text %50 and the sizes 100.0 and 200.0.
    report({update::UpdatePhase::downloading, 104857600, 209715200});
    EXPECT_EQ(progressView()->phase().get_text(), "Güncelleme indiriliyor…");
    EXPECT_EQ(progressView()->detail().get_text(), "%50 · 100.0 / 200.0 MB");
    EXPECT_DOUBLE_EQ(progressView()->bar().get_fraction(), 0.5);
    EXPECT_FALSE(progressView()->indeterminate());
    pumpFor(300ms);
    if (!fails) screenshot(*window, "shell-update-progress");
    // The byte counts are complete here, yet the bar must turn indeterminate: the phase decides
    // this, not the numbers.
    report({update::UpdatePhase::verifying, 209715200, 209715200});
    EXPECT_TRUE(progressView()->indeterminate());
    // Escape does not close it; nothing but the installation's end does.
    GdkEventKey escape{};
    escape.type = GDK_KEY_PRESS;
    escape.keyval = GDK_KEY_Escape;
    // The event only borrows the window pointer. It lives on the stack and is never passed to
    // gdk_event_free, so no reference is taken for it.
    escape.window = window->get_window()->gobj();
    gtk_widget_event(GTK_WIDGET(window->gobj()), reinterpret_cast<GdkEvent*>(&escape));
    pumpFor(300ms);
    EXPECT_FALSE(done.isReady());
    ASSERT_NE(progressView(), nullptr);

    if (fails) {
      // The error must travel through the dialog to its own future, where get() throws it again.
      installation->completeError(std::make_exception_ptr(std::runtime_error("Güncelleme dosyası doğrulanamadı.")));
    } else {
      installation->complete();
    }
    ASSERT_TRUE(pumpUntil([&] { return done.isReady(); }, nullptr, 2s)) << "the dialog's end";
    if (fails) {
      EXPECT_THROW(done.get(), std::runtime_error);
    } else {
      EXPECT_NO_THROW(done.get());
    }
    // Whoever installs may still hold the callback once the dialog's future is ready, so a late
    // call must do no harm.
    report({update::UpdatePhase::installing, 0, std::nullopt});  // late: dropped
    ASSERT_TRUE(pumpUntil([&] { return progressView() == nullptr; }, nullptr, 2s)) << "the dialog gone";
  }
}

TEST_F(ShellViews, ASnackBarStaysForTheTimeItWasGiven) {
  // Declared before the snack bar is shown, so that its timers run on the virtual time.
  qtk::ScopedVirtualScheduler time;
  Gtk::Overlay host;
  Gtk::Label page("Ana Sayfa");
  host.add(page);
  auto window = windowWith(host);
  showSnackBar(host, "Güncelleme başlatıldı.", 4s);
  pumpFor(50ms, &time);
  // Counts the fade-in first and then 3900 of the 4000 ms. An opacity of exactly 1.0 shows that
  // the first fade is over and the second has not begun.
  time.advance(kSnackBarFade + 3900ms);
  ASSERT_NE(visibleSnackBar(host), nullptr) << "still shown before its four seconds end";
  EXPECT_EQ(visibleSnackBar(host)->get_opacity(), 1.0);
  // The missing 100 ms, the fade-out and 20 ms to spare.
  time.advance(100ms + kSnackBarFade + 20ms);
  pumpFor(50ms, &time);
  EXPECT_EQ(visibleSnackBar(host), nullptr) << "gone after four seconds and its fade";
}

// A player session the test drives.
class TestMusicSession final : public MusicSession {
 public:
  bool active() const override { return true; }
  bool visible() const override { return visible_; }
  void hide() override { setVisible(false); }
  // Stores the value before notifying, so that listeners who ask visible() get the new state. It
  // notifies even when nothing changed.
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
    // Unlike clicked(), this click goes through the X server, so GTK's own hit testing decides
    // whether the layer or the button below gets it. The loop must run afterwards for the event to
    // arrive.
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
  // 176 of 340 ms is a progress of about 0.518. The eased value is 1 − 0.482³, about 0.888, which
  // leaves an offset of about 0.119.
  EXPECT_NEAR(layer->offset(), 1.06 * (1 - ui::easeOutCubic(176.0 / 340)), 1e-9);
  // 176 + 200 ms is past the 340 ms, so the offset must rest at exactly its end value.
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
  // Ease-in starts slowly: 0.518³ is about 0.139, so the layer has moved out by only about 0.147
  // at the same moment.
  EXPECT_NEAR(layer->offset(), 1.06 * ui::easeInCubic(176.0 / 340), 1e-9);
  time.advance(200ms);
  EXPECT_EQ(layer->offset(), AnimatedMusicOverlay::kHiddenOffset);
  click();
  EXPECT_EQ(baseClicks, 2);
  EXPECT_EQ(playerClicks, 1);

  // While the main window is hidden the layer does not follow; showing it catches up.
  MusicRenderingGate::windowVisible().setValue(false);
  session->setVisible(true);
  // Longer than a whole slide, so a layer that followed the session would have arrived by now.
  time.advance(400ms);
  EXPECT_FALSE(layer->shown());
  // The gate is reached through a static call and outlives this test, so it also has to be open
  // again at the end. shown() changes at once, while the offset still needs the slide's time.
  MusicRenderingGate::windowVisible().setValue(true);
  EXPECT_TRUE(layer->shown());
  time.advance(400ms);
  EXPECT_EQ(layer->offset(), 0.0);
}

}  // namespace
}  // namespace quatrima
