// The account security dialog against the development server: signing the other devices out
// ends a second client's session, and the authenticator is switched on with a code computed
// here from the secret the dialog shows.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

#include "app/screens/security/account_security_screen.h"
#include "app/screens/security/views/account_security_view.h"
#include "app/screens/security/views/two_factor_tab_view.h"
#include "tests/devserver/devserver_fixture.h"
#include "tests/support/dialog_host_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using security::TwoFactorView;

// RFC 6238 with its defaults (HMAC-SHA1, 30 s steps, six digits) over a base32 secret.
std::string totpNow(const std::string& base32) {
  // Base32 gives five bits per character, and the loop collects them into whole bytes of the key.
  std::vector<unsigned char> key;
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : base32) {
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    const char* at = std::strchr(alphabet, std::toupper(static_cast<unsigned char>(c)));
    // Padding and characters outside the alphabet, such as spaces, are skipped, and lower case is
    // accepted, so the secret can be used as the dialog displays it.
    if (c == '=' || at == nullptr) continue;
    buffer = (buffer << 5) | static_cast<unsigned>(at - alphabet);
    bits += 5;
    // "MY" gives 12 and 24, so the buffer holds 12 * 32 + 24 = 408 in ten bits. Shifting right by
    // 2 yields the byte 0x66, and two bits remain for the next character. Older bits higher up in
    // the buffer do no harm, because each byte is masked.
    if (bits >= 8) {
      key.push_back(static_cast<unsigned char>((buffer >> (bits - 8)) & 0xFF));
      bits -= 8;
    }
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // Whole division gives the number of the 30 s step: second 59 falls in step 1 and second 60 in
  // step 2.
  std::uint64_t counter = static_cast<std::uint64_t>(seconds.count()) / 30;
  unsigned char message[8];
  // The counter is hashed as eight bytes, highest first, so the array is filled from its end.
  for (int i = 7; i >= 0; --i) {
    message[i] = static_cast<unsigned char>(counter & 0xFF);
    counter >>= 8;
  }
  unsigned char mac[EVP_MAX_MD_SIZE];
  size_t length = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, key.data(), key.size(), message, sizeof message, mac,
                sizeof mac, &length) == nullptr) {
    return {};
  }
  // The low four bits of the last byte choose where to read, from 0 to 15. SHA-1 gives 20 bytes,
  // so the four bytes read end at index 18 at the latest.
  const int offset = mac[length - 1] & 0x0F;
  // The top bit is cleared, leaving a 31-bit number that has the same value whether read as signed
  // or unsigned.
  const std::uint32_t value = ((mac[offset] & 0x7Fu) << 24) | (mac[offset + 1] << 16) | (mac[offset + 2] << 8) | mac[offset + 3];
  char code[8];
  // Leading zeros are part of the code: 1000042 leaves 42, which is written "000042".
  std::snprintf(code, sizeof code, "%06u", value % 1000000u);
  return code;
}

class SecurityAgainstDevServer : public DevServerClientTest {
 protected:
  void SetUp() override {
    // A skipped test still runs TearDown, with no window created.
    if (!test::themedDisplayReady()) GTEST_SKIP() << "no X display";
    ui = std::make_unique<test::DialogWindow>(1280, 820);
  }

  void TearDown() override {
    // The order of the conditions matters: after a skip, closed is empty, and the test stops there
    // before touching the null window.
    if (closed && !closed->isReady() && ui->click("account-security-close")) pumpUntil([&] { return closed->isReady(); });
    ui.reset();
  }

  security::AccountSecurityView* open(Device& device) {
    // Only the latest dialog's future is kept, so a test opens one at a time.
    closed = openAccountSecurityDialog(*ui->host, *device.client);
    return ui->await<security::AccountSecurityView>("account-security");
  }

  // Confirms the password question that is showing.
  bool answerPassword(const std::string& password) {
    Gtk::Box* card = ui->await<Gtk::Box>("revoke-password-question");
    if (card == nullptr) return false;
    Gtk::Entry* field = nullptr;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
      // The field is found by its type; the check for null keeps the first entry in tree order.
      if (auto* entry = dynamic_cast<Gtk::Entry*>(&widget); entry && field == nullptr) field = entry;
      if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
        for (Gtk::Widget* child : container->get_children()) walk(*child);
      }
    };
    walk(*card);
    if (field == nullptr) return false;
    field->set_text(password);
    return ui->click("revoke-confirm");
  }

  std::unique_ptr<test::DialogWindow> ui;
  std::optional<qtk::Future<void>> closed;
};

TEST_F(SecurityAgainstDevServer, SigningOtherDevicesOutEndsTheSecondClientsSession) {
  Device& laptop = signIn("deniz");
  Device& phone = signIn("deniz");
  security::AccountSecurityView* view = open(laptop);
  ASSERT_NE(view, nullptr);
  // The second session must be listed before it is revoked, or the later drop to one row would
  // prove nothing.
  ASSERT_TRUE(pumpUntil([&] { return view->sessionRowCount() == 2; })) << "both sessions listed";

  ASSERT_TRUE(ui->click("account-security-revoke-others"));
  ASSERT_TRUE(answerPassword(dev->password("deniz")));
  // Nothing is done on the phone itself: its user disappears because the server ended its session.
  ASSERT_TRUE(pumpUntil([&] { return !phone.state().user().has_value(); }, 10s))
      << "the second client is still signed in; its status: " << phone.state().status();
  EXPECT_TRUE(laptop.state().user().has_value());
  ASSERT_TRUE(pumpUntil([&] { return view->sessionRowCount() == 1; })) << "only this device is left";
  EXPECT_TRUE(view->sessionRow(0).card().current);
}

TEST_F(SecurityAgainstDevServer, TheAuthenticatorIsSwitchedOnWithAComputedCode) {
  Device& laptop = signIn("ekin");
  security::AccountSecurityView* view = open(laptop);
  ASSERT_NE(view, nullptr);
  view->showTab("two-factor");
  security::TwoFactorTabView& tab = view->twoFactor();
  // Each view of the tab has its own password field, so the entry is asked for by view.
  tab.passwordEntry(TwoFactorView::methodChoice).set_text(dev->password("ekin"));
  ASSERT_TRUE(ui->click("two-factor-choose-authenticator"));
  ASSERT_TRUE(pumpUntil([&] { return tab.shownView() == TwoFactorView::authenticatorSetup; }))
      << laptop.state().status();
  const std::string secret = tab.secret().get_text();
  ASSERT_FALSE(secret.empty());
  // The QR code and the visible text must carry the same secret, or scanning and typing would set
  // up different codes.
  EXPECT_NE(tab.qrCode().text().find("secret=" + secret), std::string::npos) << tab.qrCode().text();

  // A code from the wrong secret is refused on the status line and the view stays.
  tab.codeEntry(TwoFactorView::authenticatorSetup).set_text("000000" == totpNow(secret) ? "111111" : "000000");
  // If the right code happens to be "000000", "111111" is entered instead, so the code is wrong
  // for the step in which it was computed.
  ASSERT_TRUE(ui->click("two-factor-confirm-setup"));
  ASSERT_TRUE(pumpUntil([&] { return view->status().get_text() == "Doğrulama kodu yanlış."; })) << view->status().get_text();
  EXPECT_EQ(tab.shownView(), TwoFactorView::authenticatorSetup);

  // The code is computed again here because the wait above may have crossed into a new 30 s step.
  tab.codeEntry(TwoFactorView::authenticatorSetup).set_text(totpNow(secret));
  ASSERT_TRUE(ui->click("two-factor-confirm-setup"));
  ASSERT_TRUE(pumpUntil([&] { return tab.shownView() == TwoFactorView::enabled; }))
      << "still " << static_cast<int>(tab.shownView()) << "; status: " << laptop.state().status();
  // The client's state must agree with the view, so the change is known outside the dialog too.
  EXPECT_TRUE(laptop.state().twoFactorEnabled());
  EXPECT_EQ(laptop.state().twoFactorMethod(), "authenticator");
  ui->screenshot("security-devserver-enabled");
}

}  // namespace
}  // namespace quatrima
