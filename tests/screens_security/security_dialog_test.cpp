// The account security dialog and the update and deletion section in a real window: what the
// tabs show from the server's answers, the password question before signing out, the QR code
// read back by a scanner, recovery codes leaving the desktop clipboard, and the deletion dialog.
#include <gtest/gtest.h>

#include <cairomm/surface.h>
#include <glib.h>

#include "app/screens/security/account_actions_screen.h"
#include "app/screens/security/account_security_screen.h"
#include "app/screens/security/views/account_security_view.h"
#include "app/screens/security/views/qr_code_view.h"
#include "app/screens/security/views/two_factor_tab_view.h"
#include "tests/support/command_output.h"
#include "tests/support/dialog_host_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using security::TwoFactorView;

// The same string is sent as the server's setup answer and expected back from the scanner, so a
// single changed character in the drawn code fails the tests.
constexpr const char* kSetupUri = "otpauth://totp/QUATRIMA:deniz?secret=JBFHX9CSUMMI2IFV&issuer=QUATRIMA";

// What a QR scanner reads from a PNG file; empty when it finds no code.
std::string scanQr(const std::filesystem::path& png) {
  // With --raw zbarimg prints the decoded text without its "QR-Code:" prefix, so after the
  // trailing line end is stripped the result can be compared directly with the encoded URI.
  std::string text = test::commandOutput({"zbarimg", "--quiet", "--raw", png.string()}, 30s);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Without the tool the dialog test leaves out just its scan, while the QR test below skips as a
// whole.
bool haveScanner() { return g_find_program_in_path("zbarimg") != nullptr; }

// Tests call open() first, then push server frames with receive() and read the widgets through
// view. Reopening within one test is allowed, because open() replaces both closed and view.
class SecurityDialog : public test::DialogHostTest {
 protected:
  // Waiting for the old view to vanish matters when a test opens the dialog twice: otherwise the
  // search by name could return the one still fading out, and view would point into a dialog that
  // is going away.
  void open() {
    // A dialog closed before fades out first.
    ASSERT_TRUE(pumpUntil([&] { return ui->find<security::AccountSecurityView>("account-security") == nullptr; }));
    // The future becomes ready once the dialog has closed; the tests and TearDown wait on it.
    closed = openAccountSecurityDialog(*ui->host, *client);
    view = ui->await<security::AccountSecurityView>("account-security");
    ASSERT_NE(view, nullptr) << "the dialog never showed";
  }

  void sessions() {
    // Three kinds of row: the current session, another one without "lastSeen", and one without an
    // "id". The tests refer to them by their position here, 0 to 2.
    receive({{"type", "accountSessionList"},
             {"sessions",
              {{{"id", "s1"}, {"deviceInfo", "Linux masaüstü"}, {"ipAddress", "10.0.0.1"}, {"current", true},
                {"lastSeen", "2026-03-05T09:07:00Z"}},
               {{"id", "s2"}, {"deviceInfo", "Android telefon"}, {"ipAddress", "10.0.0.2"}},
               {{"deviceInfo", "Tarayıcı"}, {"ipAddress", "10.0.0.3"}}}}});
  }

  // The dialog listens to the client, which the fixture ends after the window.
  void TearDown() override {
    // The order of the conditions matters: closed is empty if open() never ran, and a test that
    // closed the dialog itself has a ready future, so neither case tries to click a button that is
    // not there.
    if (closed && !closed->isReady() && ui->click("account-security-close")) pumpUntil([&] { return closed->isReady(); });
    test::DialogHostTest::TearDown();
  }

  std::optional<qtk::Future<void>> closed;
  // Not owned here: it points into the dialog's widgets and is to be used only while that dialog
  // is open.
  security::AccountSecurityView* view = nullptr;
};

TEST_F(SecurityDialog, TabsShowWhatTheServerAnswered) {
  open();
  ASSERT_TRUE(pumpUntil([&] {
    return server->countOfType("listAccountSafety") == 1 && server->countOfType("listAccountSessions") == 1 &&
           server->countOfType("getTwoFactorStatus") == 1;
  })) << "fresh data is asked for when the dialog opens";
  // No session list has been received yet, so the first tab shows its placeholder text.
  EXPECT_EQ(view->shownTab(), "devices");
  EXPECT_TRUE(ui->find<Gtk::Label>("", "Açık oturum bulunamadı."));
  sessions();
  // This has to be an ASSERT, since rows 0 to 2 are indexed right below.
  ASSERT_EQ(view->sessionRowCount(), 3u);
  EXPECT_TRUE(view->sessionRow(0).chip().get_visible());
  EXPECT_FALSE(view->sessionRow(0).signOut().get_visible());
  EXPECT_TRUE(view->sessionRow(1).signOut().get_sensitive());
  EXPECT_FALSE(view->sessionRow(2).signOut().get_sensitive()) << "a session without an id cannot be signed out";
  // The frame gave this session no "lastSeen"; the activity line stays and shows a dash instead of
  // a date.
  EXPECT_EQ(view->sessionRow(1).card().subtitle, "10.0.0.2\nSon etkinlik: —");
  // The message is set on the client, not on the view, which shows that the dialog follows the
  // client's status.
  client->setStatusMessage("Güvenlik işlemi tamamlandı.");
  drainFrames();
  EXPECT_EQ(view->status().get_text(), "Güvenlik işlemi tamamlandı.");
  ui->screenshot("security-devices");

  receive({{"type", "accountSafety"},
           {"communicationMuted", true},
           {"mutedReason", "Topluluk kurallarına aykırı dil"},
           {"warnings", {{{"reason", "Spam bağlantı paylaşımı"}, {"startsAt", "2026-02-01T10:00:00Z"}}}}});
  view->showTab("warnings");
  EXPECT_TRUE(ui->await<Gtk::Label>("", "İletişim yetkiniz kısıtlandı"));
  EXPECT_TRUE(ui->find<Gtk::Label>("", "Spam bağlantı paylaşımı"));
  // One warning is enough to remove the placeholder for an empty list.
  EXPECT_FALSE(ui->find<Gtk::Label>("", "Hesabınızda yönetici uyarısı yok."));
  ui->screenshot("security-warnings");

  receive({{"type", "twoFactorStatus"}, {"enabled", false}, {"emailAvailable", false}});
  view->showTab("two-factor");
  security::TwoFactorTabView& tab = view->twoFactor();
  EXPECT_EQ(tab.shownView(), TwoFactorView::methodChoice);
  Gtk::Button* chooseEmail = ui->await<Gtk::Button>("two-factor-choose-email");
  ASSERT_NE(chooseEmail, nullptr);
  EXPECT_FALSE(chooseEmail->get_sensitive()) << "no verified e-mail";
  ui->screenshot("security-two-factor-choice");

  // "Seç" sends the password typed in the shared field; the server's setup shows the QR code.
  tab.passwordEntry(TwoFactorView::methodChoice).set_text("gizli parola");
  ASSERT_TRUE(ui->click("two-factor-choose-authenticator"));
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("beginTwoFactorSetup") == 1; }));
  EXPECT_EQ(server->framesOfType("beginTwoFactorSetup")[0]["password"], "gizli parola");
  // The secret and the URI travel separately: the first fills the text label, the second is what
  // the QR code encodes.
  receive({{"type", "twoFactorSetup"}, {"secret", "JBFHX9CSUMMI2IFV"}, {"uri", kSetupUri}});
  ASSERT_EQ(tab.shownView(), TwoFactorView::authenticatorSetup);
  EXPECT_EQ(tab.secret().get_text(), "JBFHX9CSUMMI2IFV");
  // The length limit applies to text set from code too: ten digits go in and the first six remain.
  tab.codeEntry(TwoFactorView::authenticatorSetup).set_text("1234567890");
  EXPECT_EQ(tab.codeEntry(TwoFactorView::authenticatorSetup).get_text(), "123456") << "six characters at most";
  // The screenshot's path goes to the scanner, so the code is read from the pixels of the whole
  // window, surroundings included.
  const auto shot = ui->screenshot("security-two-factor-setup");
  if (haveScanner()) {
    EXPECT_EQ(scanQr(shot), kSetupUri) << "the QR code on screen";
  }

  // "İptal" goes back to the choice and clears the setup; the typed password stays.
  ASSERT_TRUE(ui->click("", "İptal"));
  drainFrames();
  EXPECT_EQ(tab.shownView(), TwoFactorView::methodChoice);
  // The URI must leave the client's state, because a setup URI still held there would choose the
  // authenticator setup view again.
  EXPECT_FALSE(client->state().twoFactorSetupUri().has_value());
  EXPECT_EQ(tab.passwordEntry(TwoFactorView::methodChoice).get_text(), "gizli parola");

  // Enabled with the authenticator: a recovery code longer than six fits the disable field.
  receive({{"type", "twoFactorStatus"}, {"enabled", true}, {"method", "authenticator"}, {"remainingRecoveryCodes", 8}});
  EXPECT_EQ(tab.shownView(), TwoFactorView::enabled);
  tab.codeEntry(TwoFactorView::enabled).set_text("ABCD-EFGH-1234");
  EXPECT_EQ(tab.codeEntry(TwoFactorView::enabled).get_text(), "ABCD-EFGH-1234");
  EXPECT_TRUE(ui->find<Gtk::Label>("", "Kalan tek kullanımlık kurtarma kodu: 8"));
  ui->screenshot("security-two-factor-enabled");

  ASSERT_TRUE(ui->click("account-security-close"));
  ASSERT_TRUE(pumpUntil([&] { return closed->isReady(); }));
}

TEST_F(SecurityDialog, SigningOutAsksForThePasswordAndSendsNothingWithoutOne) {
  open();
  sessions();
  // Cancelled: nothing is sent.
  ASSERT_TRUE(ui->click("account-security-revoke-others"));
  ASSERT_TRUE(ui->await<Gtk::Label>("", "Diğer cihazları kapat"));
  ASSERT_TRUE(ui->click("", "İptal"));
  // The first question must be gone before the next click, or later searches by name could find
  // the old card.
  ASSERT_TRUE(pumpUntil([&] { return ui->find<Gtk::Box>("revoke-password-question") == nullptr; }));
  // Confirmed empty: nothing is sent either.
  ASSERT_TRUE(ui->click("account-security-revoke-others"));
  ASSERT_TRUE(ui->click("revoke-confirm"));
  // Pending work gets its turn first; a count of zero taken straight after the click would prove
  // little.
  drainFrames();
  EXPECT_EQ(server->countOfType("revokeOtherSessions"), 0u);

  // One session, confirmed with Enter in the field.
  ASSERT_TRUE(pumpUntil([&] { return ui->find<Gtk::Box>("revoke-password-question") == nullptr; }));
  // The row hands out its button as const, and clicked() is not a const method, hence the cast.
  const_cast<Gtk::Button&>(view->sessionRow(1).signOut()).clicked();
  ASSERT_TRUE(ui->await<Gtk::Label>("", "Cihazın oturumunu kapat"));
  Gtk::Entry* password = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    Gtk::Widget* card = ui->find<Gtk::Box>("revoke-password-question");
    if (card == nullptr) return false;
    // A depth-first search that returns the first entry inside the card. It is a std::function
    // because the lambda calls itself by name, which a plain auto lambda cannot do.
    std::function<Gtk::Entry*(Gtk::Widget&)> entryIn = [&](Gtk::Widget& widget) -> Gtk::Entry* {
      if (auto* entry = dynamic_cast<Gtk::Entry*>(&widget)) return entry;
      if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
        for (Gtk::Widget* child : container->get_children()) {
          if (Gtk::Entry* found = entryIn(*child)) return found;
        }
      }
      return nullptr;
    };
    // Assigns and tests in one step, so the pointer found by the successful round is still there
    // after the wait.
    return (password = entryIn(*card)) != nullptr;
  }));
  EXPECT_TRUE(pumpUntil([&] { return password->is_focus(); })) << "the field takes the focus";
  // The spaces at both ends are the point: a trimmed password would arrive as "parola" and fail
  // the comparison below.
  password->set_text(" parola ");
  // Emits the signal that Enter emits in an entry, so this path never touches the confirm button.
  password->activate();
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("revokeAccountSession") == 1; }));
  const json sent = server->framesOfType("revokeAccountSession")[0];
  EXPECT_EQ(sent["sessionId"], "s2");
  EXPECT_EQ(sent["password"], " parola ") << "sent exactly as typed";

  // The server's confirmation removes the card at once.
  receive({{"type", "securityActionSuccess"}, {"action", "revokeSession"}, {"sessionId", "s2"}});
  // Three rows become two without a new "accountSessionList" frame: the confirmation's sessionId
  // alone picks the row to drop.
  EXPECT_EQ(view->sessionRowCount(), 2u);
  EXPECT_EQ(view->status().get_text(), "Güvenlik işlemi tamamlandı.");
}

TEST_F(SecurityDialog, RecoveryCodesLeaveTheClipboardWhenTheDialogCloses) {
  open();
  receive({{"type", "twoFactorEnabled"}, {"method", "authenticator"}, {"recoveryCodes", {"AAAA-1111", "BBBB-2222"}}});
  view->showTab("two-factor");
  ASSERT_EQ(view->twoFactor().shownView(), TwoFactorView::recoveryCodes);
  ui->screenshot("security-two-factor-codes");
  ASSERT_TRUE(ui->click("two-factor-copy-codes"));
  // This is the desktop's real copy-and-paste clipboard, not the in-memory one of the rules tests,
  // so the text must pass through GTK.
  auto clipboard = Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD);
  EXPECT_EQ(clipboard->wait_for_text(), "AAAA-1111\nBBBB-2222");
  EXPECT_TRUE(ui->await<Gtk::Label>("", "Kurtarma kodları kopyalandı."));

  ASSERT_TRUE(ui->click("account-security-close"));
  ASSERT_TRUE(pumpUntil([&] { return closed->isReady(); }));
  // Read right after the close, long before the sixty seconds that copied codes may otherwise
  // stay, so it is the closing that clears them.
  EXPECT_EQ(clipboard->wait_for_text(), "") << "the codes are still on the clipboard after the dialog closed";
  // The codes stay in the client until the user says they were saved: reopening shows them.
  open();
  view->showTab("two-factor");
  EXPECT_EQ(view->twoFactor().shownView(), TwoFactorView::recoveryCodes);
  ASSERT_TRUE(ui->click("", "Kodları Güvenli Yere Kaydettim"));
  drainFrames();
  // No "twoFactorStatus" frame was sent in this test: "twoFactorEnabled" alone must have marked
  // the account as enabled for this view to follow the codes.
  EXPECT_EQ(view->twoFactor().shownView(), TwoFactorView::enabled);
}

TEST(QrCode, ReadsBackAtAnyScale) {
  if (!test::themedDisplayReady()) GTEST_SKIP() << "no X display";
  if (!haveScanner()) GTEST_SKIP() << "zbarimg is not installed";
  // An offscreen window gives the widget a real size and style without showing anything on the
  // desktop, but it still needs a display.
  Gtk::OffscreenWindow window;
  security::QrCodeView qr;
  qr.setText(kSetupUri);
  window.add(qr);
  window.show_all();
  test::pumpFor(100ms);
  // The margin counts twice, once for each side. The surfaces below take their size from this
  // width, so it is checked first.
  ASSERT_EQ(qr.get_allocated_width(), security::kQrCodeSize + 2 * security::kQrBoxMargin);
  const std::filesystem::path folder = std::filesystem::path(QUATRIMA_BINARY_DIR) / "test-artifacts";
  std::filesystem::create_directories(folder);
  // The fractional scale is the demanding one: edges of the code's squares can fall between pixels
  // there.
  for (const double scale : {1.0, 1.5, 3.0}) {
    // Rounded up so that a fractional size is not cut off: a width of 201 at scale 1.5 gives
    // 301.5, hence 302 pixels.
    const int side = static_cast<int>(std::ceil(qr.get_allocated_width() * scale));
    // A quiet zone of white around the box, as a screen would have around the dialog's card.
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, side + 80, side + 80);
    auto cr = Cairo::Context::create(surface);
    cr->set_source_rgb(1, 1, 1);
    cr->paint();
    // Half of the 80 extra pixels goes on each side. Moving before scaling keeps the border at 40
    // pixels; the other way round it would be 120 at scale 3.
    cr->translate(40, 40);
    cr->scale(scale, scale);
    gtk_widget_draw(GTK_WIDGET(qr.gobj()), cr->cobj());
    // Multiplying by ten keeps the names distinct and free of a decimal point: 10, 15 and 30.
    const auto file = folder / ("qr-scale-" + std::to_string(static_cast<int>(scale * 10)) + ".png");
    surface->write_to_png(file.string());
    EXPECT_EQ(scanQr(file), kSetupUri) << "scale " << scale;
  }
}

class AccountActions : public test::DialogHostTest {
 protected:
  void SetUp() override {
    test::DialogHostTest::SetUp();
    // A skip inside the base SetUp only returns from that function, so this one has to stop by
    // itself before it uses ui and client.
    if (IsSkipped()) return;
    AccountActionsHooks hooks;
    // Counts instead of setting a flag, so the test can tell one call from several.
    hooks.closeSettings = [this] { ++settingsClosed; };
    ui->host->add_overlay(makeAccountActionsSection(*ui->host, *client, hooks));
    ui->host->show_all();
  }
  int settingsClosed = 0;
};

TEST_F(AccountActions, DeletionAsksForThePasswordAndShowsTheVerdict) {
  ASSERT_TRUE(ui->click("account-delete"));
  ASSERT_TRUE(ui->await<Gtk::Box>("account-deletion"));
  ui->screenshot("account-deletion");
  ASSERT_TRUE(ui->click("account-deletion-confirm"));
  // The same label is read again after the second attempt, so the deletion dialog has to stay open
  // when an attempt fails.
  Gtk::Label* error = ui->await<Gtk::Label>("account-deletion-error");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->get_text(), "Şifreni gir.");
  EXPECT_EQ(server->countOfType("deleteOwnAccount"), 0u);

  server->answer("deleteOwnAccount", [](test::FakeConnection& connection, const json&) {
    connection.send({{"type", "error"}, {"code", "invalid_password"}, {"message", "Şifre yanlış."}});
  });
  ui->await<Gtk::Entry>("account-deletion-password")->set_text("yanlış");
  ASSERT_TRUE(ui->click("account-deletion-confirm"));
  ASSERT_TRUE(pumpUntil([&] { return error->get_text() == "Şifre yanlış."; })) << error->get_text();
  // After a refusal the button must be usable and carry its normal label again, so that the user
  // can retry.
  Gtk::Button* confirm = ui->find<Gtk::Button>("account-deletion-confirm");
  EXPECT_TRUE(confirm->get_sensitive());
  EXPECT_EQ(confirm->get_label(), "Hesabımı sil");

  server->answer("deleteOwnAccount", [](test::FakeConnection& connection, const json&) {
    connection.send({{"type", "accountDeleted"}});
  });
  // The password is not typed again: the field must have kept its text, or the empty-password
  // check would stop this attempt before it reached the server.
  ASSERT_TRUE(ui->click("account-deletion-confirm"));
  ASSERT_TRUE(pumpUntil([&] { return settingsClosed == 1; })) << "the settings dialog closes after the deletion";
  EXPECT_FALSE(client->state().user().has_value());
}

}  // namespace
}  // namespace quatrima
