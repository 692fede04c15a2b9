// The privacy notice page and the onboarding dialog in a real window under Xvfb: the page shows
// the notice fetched from the server's origin and answers "Okudum" with its version, its close
// control with nothing, a failed fetch with "Tekrar dene"; the onboarding steps through its
// pages, ignores clicks outside, and stores its flag only after it closed.
#include <gtest/gtest.h>

#include <filesystem>

#include <gtkmm.h>
#include <nlohmann/json.hpp>

#include "app/screens/auth/views/onboarding_dialog.h"
#include "app/screens/auth/views/privacy_notice_page.h"
#include "app/components/theme.h"
#include "support/fake_server.h"
#include "support/loop_pump.h"
#include "support/platform_doubles.h"
#include "tests/support/themed_display.h"

namespace quatrima {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::pumpFor;
using test::pumpUntil;

// Mixes three heading levels, bold text, a paragraph over two lines and a list item with an
// indented second line. The first test looks for the top heading without its "# ", so it fails if
// the Markdown is shown raw.
constexpr const char* kNotice =
    "# Aydınlatma Metni\n\n"
    "QUATRIMA hesabınızı yönetmek için **kişisel verilerinizi** işleriz.\n"
    "Bu metin veri sorumlusunun kim olduğunu anlatır.\n\n"
    "## İşlenen veriler\n"
    "- Kullanıcı adı ve e-posta adresi\n"
    "  (hesabınızı tanımak için)\n"
    "- Oturum açılan cihazlar\n\n"
    "### Haklarınız\n"
    "Verilerinize erişme ve silinmesini isteme hakkınız vardır.";

// Each test gets a fresh window with an overlay as host, and the page or dialog under test is
// shown over the base label. The display check is shared by the suite.
class AccountViews : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { haveDisplay = test::themedDisplayReady(); }
  void SetUp() override {
    // Skipping here, before anything is shown, also keeps the test body from running.
    if (!haveDisplay) GTEST_SKIP() << "no X display";
    host.add(base);
    base.set_size_request(900, 640);
    window.set_default_size(900, 640);
    ui::applyThemeScope(window, ui::ThemeKind::electric);
    window.override_background_color(Gdk::RGBA("#070913"));
    window.add(host);
    window.show_all();
    window.move(0, 0);
    // Lets the window get mapped; find() passes over widgets that are not.
    pumpFor(150ms);
  }

  void screenshot(const std::string& name) { test::saveScreenshot(window, name, 250ms); }

  // The shown widget of type W named `name` (or labelled `label`) under the host, or null.
  template <class W>
  W* find(const std::string& name, const std::string& label = {}) {
    W* found = nullptr;
    // A std::function because the lambda calls itself for the children of every container.
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
      // The first match in depth-first order wins; later ones are ignored although the walk goes
      // on. Requiring a mapped widget means a page that exists but is hidden counts as absent,
      // which the null checks in the tests rely on.
      if (auto* typed = dynamic_cast<W*>(&widget); typed && widget.get_mapped() && found == nullptr) {
        bool matches = !name.empty() && widget.get_name() == name;
        // Compiled only for the types that have these getters, so find() also works for other
        // widgets, by name. An empty name or label matches nothing.
        if constexpr (std::is_base_of_v<Gtk::Button, W>) matches = matches || (!label.empty() && typed->get_label() == label);
        if constexpr (std::is_base_of_v<Gtk::Label, W>) matches = matches || (!label.empty() && typed->get_text() == label);
        if (matches) found = typed;
      }
      if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
        for (Gtk::Widget* child : container->get_children()) walk(*child);
      }
    };
    walk(host);
    return found;
  }

  static bool haveDisplay;
  Gtk::Window window;
  Gtk::Overlay host;
  Gtk::Label base{"Ana Sayfa"};
};
bool AccountViews::haveDisplay = false;

// Takes the whole path with a real HTTP fetch: the version in the served JSON has to come back as
// the answer once the button is clicked.
TEST_F(AccountViews, PrivacyNoticeShowsTheServersNoticeAndAnswersOkudumWithItsVersion) {
  test::FakeServer server;
  server.serveHttp("/kvkk.json", 200, nlohmann::json{{"version", "2026-08-05"}, {"text", kNotice}}.dump());
  const std::string origin = server.httpOrigin();
  // The origin is captured by value, so the fetch does not depend on this function's locals. The
  // final `true` asks for the acknowledge button; the next test passes `false` and expects none.
  auto answer = showPrivacyNotice(
      host,
      [origin] { return fetchPrivacyNotice(origin, QUATRIMA_SOURCE_DIR "/assets/certificates/isrg-root-x1.pem"); },
      true);
  ASSERT_TRUE(pumpUntil([&] { return find<Gtk::Button>("privacy-notice-acknowledge") != nullptr; }, nullptr, 10s));
  EXPECT_NE(find<Gtk::Label>("", "Aydınlatma Metni"), nullptr);
  // This text is not in kNotice, so it has to come from the page itself.
  EXPECT_NE(find<Gtk::Label>("", "KVKK ve Aydınlatma"), nullptr);
  screenshot("privacy-notice-page");
  EXPECT_FALSE(answer.isReady());
  find<Gtk::Button>("privacy-notice-acknowledge")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return answer.isReady(); }, nullptr, 2s));
  EXPECT_EQ(answer.get(), std::optional<std::string>("2026-08-05"));
  // The answer may be ready before the page has gone, so its removal is waited for separately.
  ASSERT_TRUE(pumpUntil([&] { return find<Gtk::Button>("privacy-notice-acknowledge") == nullptr; }, nullptr, 2s));
}

TEST_F(AccountViews, PrivacyNoticeClosedOrFailedGivesNothingAndRetries) {
  // A fetch the test answers: the first fails, the retry brings the notice.
  std::vector<qtk::Completer<PrivacyNotice>> fetches;
  auto answer = showPrivacyNotice(
      host,
      [&] {
        // One completer is added per call, so the vector's size counts the fetches and the test
        // decides when and how each one ends.
        fetches.emplace_back();
        return fetches.back().future();
      },
      false);
  // Checked without running the loop: showing the page must start the first fetch at once, and the
  // retry click below must likewise start the second.
  ASSERT_EQ(fetches.size(), 1u);
  fetches[0].completeError(std::make_exception_ptr(PrivacyNoticeError("HTTP 500")));
  ASSERT_TRUE(pumpUntil([&] { return find<Gtk::Button>("privacy-notice-retry") != nullptr; }, nullptr, 2s));
  EXPECT_NE(find<Gtk::Label>("", privacy_notice_text::kLoadFailed), nullptr);
  screenshot("privacy-notice-failed");
  find<Gtk::Button>("privacy-notice-retry")->clicked();
  ASSERT_EQ(fetches.size(), 2u);
  fetches[1].complete(PrivacyNotice{"v2", "Tek paragraf."});
  ASSERT_TRUE(pumpUntil([&] { return find<Gtk::Label>("", "Tek paragraf.") != nullptr; }, nullptr, 2s));
  // Read-only: no "Okudum"; the close control answers nothing.
  EXPECT_EQ(find<Gtk::Button>("privacy-notice-acknowledge"), nullptr);
  find<Gtk::Button>("privacy-notice-close")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return answer.isReady(); }, nullptr, 2s));
  // Closing gives an empty optional, which a caller can tell apart from an acknowledged version.
  EXPECT_EQ(answer.get(), std::nullopt);
}

TEST_F(AccountViews, OnboardingStepsThroughItsPagesAndStoresItsFlagAfterClosing) {
  // The outside click is sent as a real X pointer event, which needs this tool; the other clicks
  // call the buttons directly.
  if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool missing";
  auto preferences = std::make_shared<platform::InMemoryPreferenceStore>();
  auto done = showQuatrimaOnboarding(host, preferences);
  pumpFor(400ms);
  ASSERT_NE(find<Gtk::Label>("", "Odalar ve sohbet"), nullptr);
  EXPECT_EQ(find<Gtk::Button>("onboarding-back"), nullptr);
  screenshot("onboarding-first-page");

  // A click outside the dialog does not close it.
  int left = 0;
  int top = 0;
  window.get_window()->get_origin(left, top);
  // xdotool takes screen coordinates, so the window's origin is added: with the window at 0,0 the
  // click lands at 10,10, in the corner away from the dialog.
  const std::string corner = std::to_string(left + 10) + " " + std::to_string(top + 10);
  EXPECT_EQ(std::system(("xdotool mousemove " + corner + " click 1").c_str()), 0);
  // The click arrives through the event loop; without this wait the checks below would pass before
  // it was handled.
  pumpFor(300ms);
  EXPECT_NE(find<Gtk::Label>("", "Odalar ve sohbet"), nullptr);
  EXPECT_FALSE(done.isReady());

  // No pumping follows the page clicks, so the dialog has to switch its page within the click
  // handler.
  find<Gtk::Button>("onboarding-next")->clicked();
  EXPECT_NE(find<Gtk::Label>("", "Sesinizi hazırlayın"), nullptr);
  ASSERT_NE(find<Gtk::Button>("onboarding-back"), nullptr);
  find<Gtk::Button>("onboarding-back")->clicked();
  EXPECT_NE(find<Gtk::Label>("", "Odalar ve sohbet"), nullptr);
  find<Gtk::Button>("onboarding-next")->clicked();
  // The dialog is back on the first page, so two clicks lead to the third and last one, where the
  // same button carries the start label.
  find<Gtk::Button>("onboarding-next")->clicked();
  EXPECT_NE(find<Gtk::Label>("", "Paylaşın ve birlikte kullanın"), nullptr);
  EXPECT_EQ(find<Gtk::Button>("onboarding-next")->get_label(), onboarding_text::kStart);
  pumpFor(300ms);
  screenshot("onboarding-last-page");
  // Reaching the last page is not enough to store the flag; the next click, which finishes the
  // dialog, is.
  EXPECT_FALSE(preferences->contains("quatrima_onboarding_v1_completed"));

  find<Gtk::Button>("onboarding-next")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return done.isReady(); }, nullptr, 2s));
  // Read as soon as the future is ready, so the flag must be stored before the dialog reports that
  // it is done.
  EXPECT_EQ(preferences->getBool("quatrima_onboarding_v1_completed"), std::optional<bool>(true));
}

}  // namespace
}  // namespace quatrima
