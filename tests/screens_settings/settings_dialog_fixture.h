// The settings dialog over a window's overlay, with a client signed in against the fake server:
// finding its widgets, pressing keys and clicking as the user would, and screenshots.
#pragma once

#include <gtkmm.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/screens/settings/settings_dialog.h"
#include "app/screens/settings/views/settings_dialog_view.h"
#include "app/components/theme.h"
#include "tests/client/client_fixture.h"
#include "tests/support/themed_display.h"

namespace quatrima::test {

class SettingsDialogTest : public ClientTest {
 protected:
  static void SetUpTestSuite() { display_ = themedDisplayReady(); }

  // What the server's welcome offers.
  virtual nlohmann::json capabilities() const { return nlohmann::json::object(); }

  // The client's wiring; the fixture's fakes unless a test needs the real devices.
  virtual QuatrimaClientConfig clientConfig() { return config(); }

  // Starts the client signed in: by default the fake server resumes user "a".
  virtual void startSignedInClient() {
    secrets->write("quatrima_session", "token-a");
    welcomeWith(capabilities());
    signInAs("a", "token-a");
    startClient(clientConfig());
    client->connect();
    ASSERT_TRUE(pumpUntil([this] { return client->state().user().has_value(); })) << "never signed in";
  }

  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no X display";
    startSignedInClient();
    if (HasFatalFailure()) return;
    base.set_size_request(1100, 760);
    host.add(base);
    dialogWindow.set_title("quatrima-settings-test");
    dialogWindow.set_default_size(1100, 760);
    ui::applyThemeScope(dialogWindow, ui::ThemeKind::electric);
    dialogWindow.override_background_color(Gdk::RGBA("#070913"));
    dialogWindow.add(host);
    dialogWindow.show_all();
    dialogWindow.move(0, 0);
    pumpFor(std::chrono::milliseconds(150));
  }

  void TearDown() override {
    dialogWindow.hide();
    pumpFor(std::chrono::milliseconds(50));
  }

  // Opens the dialog and waits until its view is shown.
  settings::SettingsDialogView& open(SettingsEntryPoints entries = defaultSettingsEntryPoints()) {
    closed = openSettingsDialog(host, *client, std::move(entries));
    EXPECT_TRUE(pumpUntil([this] { return dialogView() != nullptr; })) << "the dialog's view never appeared";
    pumpFor(std::chrono::milliseconds(300));
    return *dialogView();
  }

  bool waitClosed() {
    return pumpUntil([this] { return closed.isReady(); }) && pumpUntil([this] { return dialogView() == nullptr; });
  }

  // The first widget of type W under the host whose name is `name` (any when empty) and, when
  // given, whose label or text is `text`.
  template <class W>
  W* find(const std::string& name, const std::string& text = {}) {
    return findUnder<W>(host, name, text);
  }

  template <class W>
  static W* findUnder(Gtk::Widget& root, const std::string& name, const std::string& text) {
    if (auto* hit = dynamic_cast<W*>(&root)) {
      const bool nameMatches = name.empty() || root.get_name() == name;
      bool textMatches = text.empty();
      if (auto* label = dynamic_cast<Gtk::Label*>(&root)) textMatches = textMatches || label->get_text() == text;
      if (auto* button = dynamic_cast<Gtk::Button*>(&root)) textMatches = textMatches || button->get_label() == text;
      if (nameMatches && textMatches && root.get_mapped()) return hit;
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
      W* found = nullptr;
      container->forall([&](Gtk::Widget& child) {
        if (found == nullptr) found = findUnder<W>(child, name, text);
      });
      return found;
    }
    return nullptr;
  }

  settings::SettingsDialogView* dialogView() {
    return find<settings::SettingsDialogView>("quatrima-settings-dialog");
  }

  // A key press and release delivered to the window as the display server would deliver it.
  void sendKey(guint keyval, GdkModifierType state = GdkModifierType(0)) {
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    guint16 code = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &count)) {
      code = static_cast<guint16>(keys[0].keycode);
      g_free(keys);
    }
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      event->key.window = GDK_WINDOW(g_object_ref(dialogWindow.get_window()->gobj()));
      event->key.keyval = keyval;
      event->key.state = state;
      event->key.hardware_keycode = code;
      event->key.time = GDK_CURRENT_TIME;
      gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
      gtk_main_do_event(event);
      gdk_event_free(event);
    }
    pumpFor(std::chrono::milliseconds(50));
  }

  // xdotool's key chord, typed into the test window through the X server.
  bool typeWithXdotool(const std::string& chord) {
    const std::string command = "xdotool search --name '^quatrima-settings-test$' windowfocus --sync key " + chord;
    return std::system(command.c_str()) == 0;
  }

  // A click beside the dialog, on the dimmed barrier.
  bool clickBesideTheDialog() {
    int left = 0;
    int top = 0;
    dialogWindow.get_window()->get_origin(left, top);
    const std::string corner = std::to_string(left + 6) + " " + std::to_string(top + 6);
    return std::system(("xdotool mousemove " + corner + " click 1").c_str()) == 0;
  }

  void shot(const std::string& name) { saveScreenshot(dialogWindow, name, std::chrono::milliseconds(400)); }

  Gtk::Window dialogWindow;
  Gtk::Overlay host;
  Gtk::Box base;
  qtk::Future<void> closed;

 private:
  static inline bool display_ = false;
};

}  // namespace quatrima::test
