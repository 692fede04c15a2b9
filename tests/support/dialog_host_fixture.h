// Dialog tests in a few lines: a themed window whose overlay hosts the dialogs a binding opens
// (`DialogWindow`: a lookup of shown widgets by name or text, clicks, screenshots under the build
// folder's test-artifacts/), and `DialogHostTest`, a client signed in against the fake server
// with such a window. Declare the test executable with `quatrima_screen_test` (screen lock).
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "app/components/theme.h"
#include "tests/client/client_fixture.h"
#include "tests/support/themed_display.h"

namespace quatrima::test {

class DialogWindow {
 public:
  DialogWindow(int width, int height, qtk::VirtualScheduler* virtualTime = nullptr) : time_(virtualTime) {
    window = std::make_unique<Gtk::Window>();
    host = Gtk::make_managed<Gtk::Overlay>();
    host->add(*Gtk::make_managed<Gtk::Label>("Ayarlar"));
    ui::applyThemeScope(*window, ui::ThemeKind::electric);
    window->override_background_color(Gdk::RGBA("#070913"));
    window->set_default_size(width, height);
    window->add(*host);
    window->show_all();
    window->move(0, 0);
    pumpFor(std::chrono::milliseconds(150), time_);
  }

  // The first mapped widget of type W under the host named `name`, or whose label or text is
  // `text`; null when none is shown.
  template <class W>
  W* find(const std::string& name, const std::string& text = {}) {
    W* found = nullptr;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
      if (found != nullptr) return;
      if (auto* typed = dynamic_cast<W*>(&widget); typed && widget.get_mapped()) {
        bool matches = !name.empty() && widget.get_name() == name;
        if constexpr (std::is_base_of_v<Gtk::Button, W>) matches = matches || (!text.empty() && typed->get_label() == text);
        if constexpr (std::is_base_of_v<Gtk::Label, W>) matches = matches || (!text.empty() && typed->get_text() == text);
        if (matches) found = typed;
      }
      if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
        for (Gtk::Widget* child : container->get_children()) walk(*child);
      }
    };
    walk(*host);
    return found;
  }

  // Waits (bounded) for the widget to show.
  template <class W>
  W* await(const std::string& name, const std::string& text = {}) {
    W* found = nullptr;
    pumpUntil([&] { return (found = find<W>(name, text)) != nullptr; }, time_, std::chrono::seconds(5));
    return found;
  }

  // Clicks the shown button once it shows; false when it never did.
  bool click(const std::string& name, const std::string& label = {}) {
    Gtk::Button* button = await<Gtk::Button>(name, label);
    if (button == nullptr) return false;
    button->clicked();
    return true;
  }

  std::filesystem::path screenshot(const std::string& name) {
    return saveScreenshot(*window, name, std::chrono::milliseconds(300));
  }

  std::unique_ptr<Gtk::Window> window;
  Gtk::Overlay* host = nullptr;

 private:
  qtk::VirtualScheduler* time_;
};

class DialogHostTest : public ClientTest {
 protected:
  static void SetUpTestSuite() { display_ = themedDisplayReady(); }
  static bool displayReady() { return display_; }

  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(startSignedIn());
    ui = std::make_unique<DialogWindow>(1280, 820, time.get());
  }

  void TearDown() override { ui.reset(); }

  // Lets a frame of the fake server arrive as if the server sent it.
  void receive(const nlohmann::json& frame) {
    server->latest().send(frame);
    drainFrames();
  }
  void drainFrames() { test::pumpFor(std::chrono::milliseconds(60), time.get()); }

  std::unique_ptr<DialogWindow> ui;

 private:
  static inline bool display_ = false;
};

}  // namespace quatrima::test
