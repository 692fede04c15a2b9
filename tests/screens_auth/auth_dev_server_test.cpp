// The sign-in screen against the development server, as a user goes through it: registering
// with the e-mailed code, signing in (a wrong password first), signing in with an authenticator
// code, and resetting a password, each ending on the home route.
#include <chrono>

#include "app/screens/shell/route_facts.h"
#include "devserver/totp.h"
#include "tests/screens_auth/auth_screen_support.h"
#include "tests/support/dev_server_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;

// Starts a development server and a connected client for each test, then fills the real form
// widgets and presses their buttons. The server's answers change the client's state, and the tests
// pump the main loop until that state, or a widget that follows it, shows the expected step.
// E-mailed codes are read straight from the server object, and authenticator codes are computed
// from the shared secret. The server must be up before the client is given its address, and the
// client is destroyed first.
class AuthAgainstDevServer : public test::SignedOutScreenTest {
 protected:
  void SetUp() override {
    // The skip returns from here with dev still empty; gtest then leaves out the test body but
    // still calls TearDown.
    if (!test::themedDisplayReady()) GTEST_SKIP() << "no X display";
    dev = std::make_unique<test::TestDevServer>();
    startClient(config(dev->url()));
    client->connect();
    // The submit button stays disabled without a connection, so no test may touch the form before
    // this. A failed assertion here also keeps the test body from running.
    ASSERT_TRUE(pumpUntil([this] { return client->state().connected(); })) << "waited for the server's welcome";
  }

  void TearDown() override {
    // The order matters: the base class cleans up while the client still exists, and the client
    // goes before the server it talks to.
    SignedOutScreenTest::TearDown();
    client.reset();
    dev.reset();
  }

  // Feeds the client's current facts to the app's own route function, so it checks where the app
  // would go, not merely that a user is set.
  bool reachedHome() {
    return pumpUntil([this] { return route(routeFactsOf(*client).inputs).base == RouteKey::Home; }, 10s);
  }

  // Expects the form in sign-in mode. It can be called again on the same view: the texts are
  // replaced and a ticked terms box is left alone.
  void signInWith(AuthView& view, const std::string& username, const std::string& password) {
    SignInForm& form = view.signInForm();
    form.username().set_text(username);
    form.password().set_text(password);
    if (!form.termsBox().ticked()) form.termsBox().check().set_active(true);
    form.submitButton().clicked();
  }

  // Depends on the clock, so call it right before the code is used. A secret that yields no code
  // gives an empty string.
  static std::string totpNow(const std::string& secret) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return devserver::totpCode(secret, now.count()).value_or("");
  }

  std::unique_ptr<test::TestDevServer> dev;
};

TEST_F(AuthAgainstDevServer, RegistersWithTheEmailedCode) {
  AuthView& view = showAuth();
  SignInForm& form = view.signInForm();
  form.modeSwitch().segment(1).clicked();
  form.username().set_text("yeni");
  // Registration reads its e-mail address from the reset form's input, which is why the code below
  // is looked up under this address.
  view.resetForm().email().set_text("yeni@quatrima.test");
  form.birthDate().set_text("01.02.2000");
  form.password().set_text("yeni-sifre-1");
  form.termsBox().check().set_active(true);
  // Activating the box does not finish the step: the notice has to arrive from the server and be
  // acknowledged before the box counts as ticked.
  form.noticeBox().check().set_active(true);
  ASSERT_TRUE(pumpUntil([&] { return named<Gtk::Button>(view, "privacy-notice-acknowledge") != nullptr; }, 10s))
      << "waited for the server's privacy notice";
  named<Gtk::Button>(view, "privacy-notice-acknowledge")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return form.noticeBox().ticked(); }));

  // The first submit only asks for the code; activating the code input below sends the
  // registration itself.
  form.submitButton().clicked();
  ASSERT_TRUE(pumpUntil([&] { return client->state().registrationCodeRequested(); })) << client->state().status();
  const auto code = dev->codeFor("registration", "yeni@quatrima.test");
  ASSERT_TRUE(code.has_value());
  form.registrationCode().set_text(*code);
  form.registrationCode().activate();
  ASSERT_TRUE(reachedHome()) << client->state().status();
  EXPECT_EQ(client->state().user()->username, "yeni");
}

TEST_F(AuthAgainstDevServer, AWrongPasswordShowsTheServersTextInRedThenTheRightOneSignsIn) {
  AuthView& view = showAuth();
  signInWith(view, "deniz", "yanlis-sifre");
  ASSERT_TRUE(pumpUntil([&] { return view.signInForm().status().get_text() == "Kullanıcı adı veya şifre yanlış."; }))
      << client->state().status();
  EXPECT_TRUE(drawnAsError(view.signInForm().status()));
  signInWith(view, "deniz", dev->password("deniz"));
  ASSERT_TRUE(reachedHome()) << client->state().status();
  EXPECT_EQ(view.signInForm().password().get_text(), "") << "no password stays in the input";
}

TEST_F(AuthAgainstDevServer, SignsInWithTheAuthenticatorCode) {
  // The account gets an authenticator first, through the same client, then signs out.
  const std::string password = dev->password("deniz");
  client->session().login("deniz", password);
  ASSERT_TRUE(pumpUntil([&] { return client->state().user().has_value(); }, 10s)) << client->state().status();
  client->session().beginTwoFactorSetup(password);
  ASSERT_TRUE(pumpUntil([&] { return client->state().twoFactorSetupSecret().has_value(); })) << client->state().status();
  const std::string secret = *client->state().twoFactorSetupSecret();
  client->session().confirmTwoFactorSetup(password, totpNow(secret));
  ASSERT_TRUE(pumpUntil([&] { return client->state().twoFactorEnabled(); })) << client->state().status();
  client->session().logout();
  // Waits for the connection as well as the sign-out, since the form cannot be submitted while
  // disconnected.
  ASSERT_TRUE(pumpUntil([&] { return !client->state().user().has_value() && client->state().connected(); }, 10s));

  AuthView& view = showAuth();
  signInWith(view, "deniz", password);
  ASSERT_TRUE(pumpUntil([&] { return &view.visibleForm() == &view.twoFactorForm(); })) << client->state().status();
  // The spaces around the code check that it is trimmed before it is sent.
  view.twoFactorForm().code().set_text(" " + totpNow(secret) + " ");
  view.twoFactorForm().code().activate();
  ASSERT_TRUE(reachedHome()) << client->state().status();
}

TEST_F(AuthAgainstDevServer, ResetsThePasswordAndSignsInWithTheNewOne) {
  AuthView& view = showAuth();
  view.signInForm().forgotButton().clicked();
  PasswordResetForm& reset = view.resetForm();
  reset.email().set_text("ekin@quatrima.test");
  reset.requestButton().clicked();
  ASSERT_TRUE(pumpUntil([&] { return client->state().passwordResetRequested(); })) << client->state().status();
  const auto code = dev->codeFor("passwordReset", "ekin@quatrima.test");
  ASSERT_TRUE(code.has_value());
  reset.resetCode().set_text(*code);
  reset.newPassword().set_text("yepyeni-sifre");
  reset.newPassword().activate();
  ASSERT_TRUE(pumpUntil([&] { return client->state().passwordResetCompleted(); })) << client->state().status();
  reset.doneButton().clicked();
  ASSERT_EQ(&view.visibleForm(), &view.signInForm());

  // Signing in with the new password proves that the server stored it, not just that the form
  // reported completion.
  signInWith(view, "ekin", "yepyeni-sifre");
  ASSERT_TRUE(reachedHome()) << client->state().status();
}

}  // namespace
}  // namespace quatrima
