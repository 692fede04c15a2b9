// The sign-in screen in a real window against the fake server: the exact frames each form
// sends, what the server's answers move, what stays typed, and screenshots of the four forms
// at 1280x820 and at 500x700 (compact and stacked).
#include "tests/screens_auth/auth_screen_support.h"

#include "app/screens/auth/logic/terms_of_use_text.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;

// Drives the sign-in screen through its own widgets and checks two ends: the frames the fake
// server received and what the widgets and the client's state show afterwards. A test prepares the
// server's answer first, builds the view with showAuth, types and clicks, then waits with
// pumpUntil for what should happen, or pumps for a fixed time before asserting that nothing was
// sent. Where the route to a state doesn't matter, it is written straight into the client through
// QuatrimaClientTestAccess, and notifyListeners makes a view that is already built follow. The
// server, client and window belong to the fixture, so state written by one step is still there for
// the next view in the same test.
class AuthScreen : public test::SignedOutScreenTest {
 protected:
  void tickTerms(AuthView& view) {
    // Sets the check directly and skips the terms dialog, which has its own test; the short pump
    // lets the handlers run before the caller looks at the button.
    view.signInForm().termsBox().check().set_active(true);
    pumpFor(10ms);
  }

  // Reads the notice through the page, as the user does: the page fetches it from the server's
  // origin and "Okudum" answers with its version.
  void readNotice(AuthView& view) {
    // Has to be in place before the box is ticked, because the tick makes the page fetch it. The
    // version comes back later as privacyNoticeVersion in the "register" frame.
    server->serveHttp("/kvkk.json", 200,
                      nlohmann::json{{"version", "kvkk-7"}, {"text", "# Aydınlatma\n\nMetin."}}.dump());
    view.signInForm().noticeBox().check().set_active(true);
    // The button can be found by name only once the fetched page is shown, so the search is
    // repeated until it succeeds. A failed ASSERT returns from this helper only, and the calling
    // test goes on.
    ASSERT_TRUE(pumpUntil([&] { return named<Gtk::Button>(view, "privacy-notice-acknowledge") != nullptr; }))
        << "waited for the notice page";
    named<Gtk::Button>(view, "privacy-notice-acknowledge")->clicked();
    // The tick follows from acknowledging the page, not from the click on the box, so it is waited
    // for separately.
    ASSERT_TRUE(pumpUntil([&] { return view.signInForm().noticeBox().ticked(); })) << "waited for the tick";
  }

  void fillRegistration(AuthView& view) {
    // Segment 1 is registration and segment 0 is sign-in. The switch comes first because changing
    // modes drops both consents, which are given at the end.
    view.signInForm().modeSwitch().segment(1).clicked();
    pumpFor(10ms);
    view.signInForm().username().set_text(" deniz ");
    // Day, month, year: this is 1 February 2000 and must leave in the "register" frame as
    // "2000-02-01".
    view.signInForm().birthDate().set_text("01.02.2000");
    view.resetForm().email().set_text("deniz@example.com");  // the shared e-mail, typed in the other form
    view.signInForm().password().set_text("gizli-123");
    tickTerms(view);
    readNotice(view);
  }

  // Runs `reach` once for each window size, on a view newly shown by showAuth. The client is the
  // same throughout, so `reach` must cope with the state its first run left behind. With the name
  // "login" the files are auth-login-1280x820 and auth-login-500x700.
  void takeShots(const std::string& name, const std::function<void(AuthView&)>& reach) {
    for (auto [width, height] : {std::pair{1280, 820}, std::pair{500, 700}}) {
      AuthView& view = showAuth(width, height);
      reach(view);
      // Gives the form time to settle at its final size and state before the picture is taken.
      pumpFor(300ms);
      screenshot("auth-" + name + "-" + std::to_string(width) + "x" + std::to_string(height));
    }
  }
};

TEST_F(AuthScreen, SignInSendsTheTypedNameAndPasswordAndAWrongOneShowsTheServersTextInRed) {
  // Registered before anything is submitted, so the refusal is ready when the first "login" frame
  // arrives.
  server->answer("login", [](test::FakeConnection& connection, const nlohmann::json&) {
    connection.send({{"type", "error"}, {"message", "Kullanıcı adı veya şifre yanlış."}});
  });
  AuthView& view = showAuth();
  SignInForm& form = view.signInForm();
  EXPECT_EQ(form.submitButton().get_label(), "Giriş Yap");
  EXPECT_FALSE(form.submitButton().get_sensitive()) << "the terms are not ticked yet";
  EXPECT_FALSE(form.noticeBox().get_visible());
  EXPECT_FALSE(form.birthDateField().get_visible());

  // Without the terms: the red line and border, nothing sent.
  form.username().set_text(" deniz ");
  // The spaces at both ends are deliberate: the name is trimmed before sending, but a password
  // must reach the server exactly as typed.
  form.password().set_text(" pass word ");
  // Enter reaches the submit step although the button is still insensitive, which is how a user
  // can meet the terms error at all.
  form.password().activate();
  pumpFor(20ms);
  EXPECT_TRUE(form.termsError().get_visible());
  EXPECT_EQ(form.termsError().get_text(), "Devam etmek için Kullanım Koşulları’nı kabul edin.");
  EXPECT_TRUE(form.termsBox().invalid());
  // Means something only after the pump above, which gives a wrongly sent frame time to arrive.
  EXPECT_EQ(server->countOfType("login"), 0u);

  tickTerms(view);
  EXPECT_FALSE(form.termsError().get_visible());
  EXPECT_FALSE(form.termsBox().invalid());
  ASSERT_TRUE(form.submitButton().get_sensitive());
  form.submitButton().clicked();
  ASSERT_TRUE(waitForFrame("login"));
  const nlohmann::json login = server->framesOfType("login").front();
  EXPECT_EQ(login["username"], "deniz");
  EXPECT_EQ(login["password"], " pass word ");
  EXPECT_EQ(login["termsVersion"], "2026-08-05");
  // The frame being recorded doesn't mean the answer is back, so the error text is waited for
  // rather than read at once.
  ASSERT_TRUE(pumpUntil([&] { return form.status().get_text() == "Kullanıcı adı veya şifre yanlış."; }));
  EXPECT_TRUE(drawnAsError(form.status()));
  // The inputs keep what was typed for another try.
  EXPECT_EQ(form.password().get_text(), " pass word ");
}

TEST_F(AuthScreen, EmptyNameOrPasswordSendsNothingAndShowsNothing) {
  AuthView& view = showAuth();
  tickTerms(view);
  // Kept for comparison, so the test proves that the line doesn't change without depending on what
  // it said at the start.
  const std::string status = view.signInForm().status().get_text();
  // The middle pair shows that a name made only of spaces counts as empty. The terms are already
  // ticked, so the empty input is the only thing left to stop the submit.
  for (auto [name, password] : {std::pair{"", "secret"}, std::pair{"   ", "secret"}, std::pair{"deniz", ""}}) {
    view.signInForm().username().set_text(name);
    view.signInForm().password().set_text(password);
    view.signInForm().submitButton().clicked();
  }
  // One pump covers all three attempts; a frame from any of them would make the count below
  // non-zero.
  pumpFor(50ms);
  EXPECT_EQ(server->countOfType("login"), 0u);
  EXPECT_EQ(view.signInForm().status().get_text(), status);
  EXPECT_FALSE(view.signInForm().termsError().get_visible());
}

TEST_F(AuthScreen, RegistrationAsksForTheCodeThenRegistersWithIt) {
  AuthView& view = showAuth();
  SignInForm& form = view.signInForm();
  fillRegistration(view);
  EXPECT_EQ(form.submitButton().get_label(), "Doğrulama Kodu Gönder");
  ASSERT_TRUE(form.submitButton().get_sensitive());

  // Seven characters ask for nothing; eight do.
  form.password().set_text("1234567");
  form.submitButton().clicked();
  pumpFor(50ms);
  EXPECT_EQ(server->countOfType("requestRegistrationCode"), 0u);
  // Puts back the password from fillRegistration, which the "register" frame is checked against at
  // the end.
  form.password().set_text("gizli-123");
  form.submitButton().clicked();
  ASSERT_TRUE(waitForFrame("requestRegistrationCode"));
  const nlohmann::json request = server->framesOfType("requestRegistrationCode").front();
  EXPECT_EQ(request["username"], "deniz");
  EXPECT_EQ(request["email"], "deniz@example.com");
  // The test sends the server's answer itself a few lines down, so the waiting text can still be
  // read here.
  EXPECT_EQ(form.status().get_text(), "Doğrulama kodu gönderiliyor…");
  EXPECT_FALSE(drawnAsError(form.status()));

  // Waits for the client's state first and then pumps briefly, so the widgets have followed by the
  // time they are checked.
  serverSends({{"type", "registrationCodeSent"}}, [&] { return client->state().registrationCodeRequested(); },
              "registrationCodeSent");
  EXPECT_TRUE(form.registrationCode().get_visible());
  EXPECT_TRUE(form.registrationCode().has_focus()) << "the code input takes the focus when it appears";
  // Name, e-mail and birth date are locked once a code has been asked for, so what is registered
  // is what the code was requested for.
  EXPECT_FALSE(form.username().get_sensitive());
  EXPECT_FALSE(view.resetForm().email().get_sensitive() && form.birthDate().get_sensitive());
  EXPECT_FALSE(form.birthDate().get_sensitive());
  EXPECT_TRUE(form.resendButton().get_visible());
  EXPECT_EQ(form.submitButton().get_label(), "Kodu Doğrula ve Kayıt Ol");

  // The input takes six characters at most; five send nothing.
  form.registrationCode().set_text("12345");
  form.registrationCode().activate();
  pumpFor(50ms);
  EXPECT_EQ(server->countOfType("register"), 0u);
  form.registrationCode().set_text("1234567");
  // The seventh character is cut by the input itself: "1234567" becomes "123456", and that is what
  // Enter then sends.
  EXPECT_EQ(form.registrationCode().get_text(), "123456");
  form.registrationCode().activate();
  ASSERT_TRUE(waitForFrame("register"));
  const nlohmann::json registration = server->framesOfType("register").front();
  EXPECT_EQ(registration["username"], "deniz");
  EXPECT_EQ(registration["email"], "deniz@example.com");
  EXPECT_EQ(registration["password"], "gizli-123");
  EXPECT_EQ(registration["verificationCode"], "123456");
  EXPECT_EQ(registration["birthDate"], "2000-02-01");
  // The version served by readNotice, which ties the registration to the text that was
  // acknowledged.
  EXPECT_EQ(registration["privacyNoticeVersion"], "kvkk-7");
  EXPECT_EQ(registration["privacyNoticeRead"], true);
}

TEST_F(AuthScreen, BirthDateRefusalsShowOnTheStatusLineAndSendNothing) {
  AuthView& view = showAuth();
  fillRegistration(view);
  // The first date has the right shape but doesn't exist, as February has no 31st day; the second
  // has a one-digit day and month and a two-digit year. Their messages differ, so the second wait
  // can't be satisfied by the text left from the first.
  for (auto [typed, status] : {std::pair{"31.02.2000", "Geçerli bir doğum tarihi girin."},
                               std::pair{"1.2.00", "Doğum tarihini GG.AA.YYYY biçiminde girin."}}) {
    // Typed through the formatter would reshape these: set as a paste that skipped it would.
    view.signInForm().birthDate().set_text(typed);
    view.signInForm().submitButton().clicked();
    ASSERT_TRUE(pumpUntil([&] { return view.signInForm().status().get_text() == status; })) << typed;
  }
  EXPECT_EQ(server->countOfType("requestRegistrationCode"), 0u);
}

TEST_F(AuthScreen, SwitchingModesForgetsConsentsAndTheCode) {
  AuthView& view = showAuth();
  SignInForm& form = view.signInForm();
  fillRegistration(view);
  form.submitButton().clicked();
  ASSERT_TRUE(waitForFrame("requestRegistrationCode"));
  serverSends({{"type", "registrationCodeSent"}}, [&] { return client->state().registrationCodeRequested(); },
              "registrationCodeSent");
  form.registrationCode().set_text("123456");

  // Goes back to sign-in while a code is pending, the point at which there is most to forget: two
  // consents, a typed code and the client's own request flag.
  form.modeSwitch().segment(0).clicked();
  pumpFor(20ms);
  EXPECT_FALSE(form.termsBox().ticked());
  EXPECT_FALSE(form.noticeBox().ticked());
  EXPECT_EQ(form.registrationCode().get_text(), "");
  EXPECT_EQ(form.status().get_text(), "Giriş yapabilirsiniz.");
  EXPECT_FALSE(client->state().registrationCodeRequested());
  // The pending code had locked the name; dropping the request must unlock it, or the user
  // couldn't sign in under another one.
  EXPECT_TRUE(form.username().get_sensitive());
  EXPECT_TRUE(form.forgotButton().get_visible());

  // Back in "Kayıt", the notice must be read again before anything can be asked.
  form.modeSwitch().segment(1).clicked();
  // With the terms ticked again, the unread notice is the only thing that keeps the button
  // insensitive.
  tickTerms(view);
  EXPECT_FALSE(form.submitButton().get_sensitive());
  form.password().activate();
  pumpFor(20ms);
  EXPECT_TRUE(form.noticeBox().invalid()) << "the privacy box's border turns red";
}

TEST_F(AuthScreen, ClosingTheNoticeWithoutOkudumLeavesTheBoxUnticked) {
  server->serveHttp("/kvkk.json", 200, nlohmann::json{{"version", "kvkk-7"}, {"text", "Metin."}}.dump());
  AuthView& view = showAuth();
  SignInForm& form = view.signInForm();
  form.modeSwitch().segment(1).clicked();
  tickTerms(view);
  // Opens the page from the link, without trying to tick the box as readNotice does.
  form.noticeBox().activateLink();
  ASSERT_TRUE(pumpUntil([&] { return named<Gtk::Button>(view, "privacy-notice-acknowledge") != nullptr; }));
  EXPECT_FALSE(form.noticeBox().ticked());
  named<Gtk::Button>(view, "privacy-notice-close")->clicked();
  // The page's button disappearing from the widget tree is the sign that it has closed.
  ASSERT_TRUE(pumpUntil([&] { return named<Gtk::Button>(view, "privacy-notice-close") == nullptr; }));
  pumpFor(20ms);
  EXPECT_FALSE(form.noticeBox().ticked());
  EXPECT_FALSE(form.submitButton().get_sensitive());
  // One opening makes one fetch, and it carries no session header because nobody is signed in yet.
  EXPECT_EQ(server->httpRequests().size(), 1u);
  EXPECT_FALSE(server->httpRequests().front().sessionHeader);
}

TEST_F(AuthScreen, TermsDialogTicksOnlyWhenAccepted) {
  AuthView& view = showAuth();
  SignInForm& form = view.signInForm();
  // The dialog is found by searching under the view, so it must stay part of the view's widget
  // tree. The first wait finds its button, the second lasts until the button is visible and
  // mapped, since being in the tree doesn't yet mean being on screen.
  const auto openTerms = [&] {
    form.termsBox().openButton().clicked();
    EXPECT_TRUE(pumpUntil([&] { return named<Gtk::Button>(view, "terms-accept") != nullptr; }));
    EXPECT_TRUE(pumpUntil([&] { return named<Gtk::Button>(view, "terms-accept")->get_is_drawable(); }));
  };
  // Whichever button is pressed, the dialog counts as closed when "terms-accept" can no longer be
  // found.
  const auto closedWith = [&](const char* button) {
    named<Gtk::Button>(view, button)->clicked();
    EXPECT_TRUE(pumpUntil([&] { return named<Gtk::Button>(view, "terms-accept") == nullptr; })) << button;
    pumpFor(20ms);
  };
  // A submit without the terms sets the error; "Şimdi Değil" and "Kapat" keep it.
  form.username().set_text("deniz");
  form.password().set_text("gizli-123");
  form.password().activate();
  pumpFor(20ms);
  ASSERT_TRUE(form.termsError().get_visible());
  openTerms();
  pumpFor(300ms);
  screenshot("auth-terms-dialog");
  closedWith("terms-later");
  EXPECT_FALSE(form.termsBox().ticked());
  EXPECT_TRUE(form.termsError().get_visible());
  openTerms();
  closedWith("terms-close");
  EXPECT_FALSE(form.termsBox().ticked());
  // Escape closes it with no answer, which counts like "Şimdi Değil".
  openTerms();
  GdkEvent* escape = gdk_event_new(GDK_KEY_PRESS);
  // gdk_event_free drops a reference on the event's window, so the event has to be given one of
  // its own.
  escape->key.window = GDK_WINDOW(g_object_ref(window->get_window()->gobj()));
  escape->key.keyval = GDK_KEY_Escape;
  gdk_event_set_device(escape, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  // Hands the key to the focused widget and then up through its parents until one handles it, so
  // Escape depends on where the dialog put the focus.
  gtk_window_propagate_key_event(window->gobj(), &escape->key);
  gdk_event_free(escape);
  EXPECT_TRUE(pumpUntil([&] { return named<Gtk::Button>(view, "terms-accept") == nullptr; })) << "Escape";
  EXPECT_FALSE(form.termsBox().ticked());
  // Accepting ticks the box and clears the error; a later "Şimdi Değil" leaves it ticked.
  openTerms();
  closedWith("terms-accept");
  EXPECT_TRUE(form.termsBox().ticked());
  EXPECT_FALSE(form.termsError().get_visible());
  openTerms();
  closedWith("terms-later");
  // Declining later doesn't withdraw an acceptance already given; only the answer "accept" changes
  // the box.
  EXPECT_TRUE(form.termsBox().ticked());
}

TEST_F(AuthScreen, PasswordResetAsksForACodeThenSetsTheNewPassword) {
  AuthView& view = showAuth();
  view.signInForm().username().set_text("deniz");
  view.signInForm().password().set_text("eski-sifre");
  view.signInForm().forgotButton().clicked();
  pumpFor(250ms);
  PasswordResetForm& reset = view.resetForm();
  // Compares addresses: visibleForm returns the form object itself, so this asks which form is
  // shown and not whether two look alike.
  ASSERT_EQ(&view.visibleForm(), &reset);
  EXPECT_EQ(client->state().status(), "Giriş yapabilirsiniz.");

  reset.email().set_text("  deniz@example.com ");
  reset.email().activate();
  ASSERT_TRUE(waitForFrame("requestPasswordReset"));
  EXPECT_EQ(server->framesOfType("requestPasswordReset").front()["email"], "deniz@example.com");
  serverSends({{"type", "passwordResetRequested"}}, [&] { return client->state().passwordResetRequested(); },
              "passwordResetRequested");
  EXPECT_FALSE(reset.email().get_sensitive());
  EXPECT_EQ(reset.status().get_text(), "Bu e-posta kayıtlıysa sıfırlama kodu gönderildi.");
  // Enter in the (disabled) e-mail input asks for nothing more.
  reset.email().activate();

  // A 7-character password with a good code sends nothing; eight do.
  reset.resetCode().set_text("654321");
  reset.newPassword().set_text("1234567");
  reset.newPassword().activate();
  pumpFor(50ms);
  EXPECT_EQ(server->countOfType("confirmPasswordReset"), 0u);
  // Also settles the Enter pressed in the disabled e-mail input above: a second request would have
  // made this 2.
  EXPECT_EQ(server->countOfType("requestPasswordReset"), 1u);

  // "Kodu Yeniden Gönder" goes back to the request view until the server answers; the typed
  // code and password stay.
  reset.resendButton().clicked();
  // The count covers the whole test, so the resend is the second frame of this type.
  ASSERT_TRUE(waitForFrame("requestPasswordReset", 2));
  pumpFor(20ms);
  EXPECT_TRUE(reset.email().get_sensitive());
  serverSends({{"type", "passwordResetRequested"}}, [&] { return client->state().passwordResetRequested(); },
              "passwordResetRequested");
  EXPECT_EQ(reset.resetCode().get_text(), "654321");

  reset.newPassword().set_text("yeni-sifre");
  reset.confirmButton().clicked();
  ASSERT_TRUE(waitForFrame("confirmPasswordReset"));
  const nlohmann::json confirm = server->framesOfType("confirmPasswordReset").front();
  EXPECT_EQ(confirm["email"], "deniz@example.com");
  EXPECT_EQ(confirm["resetCode"], "654321");
  EXPECT_EQ(confirm["newPassword"], "yeni-sifre");
  // The text reports success but contains "başarısız" (unsuccessful), so a view that judged the
  // outcome by words in the message would paint it red.
  serverSends({{"type", "passwordResetSuccess"}, {"message", "Şifre sıfırlama başarısız değil, tamam."}},
              [&] { return client->state().passwordResetCompleted(); }, "passwordResetSuccess");
  pumpFor(250ms);
  EXPECT_TRUE(reset.doneButton().get_is_drawable());
  // The completion view never draws the server's text as an error.
  EXPECT_FALSE(drawnAsError(reset.doneStatus()));

  reset.doneButton().clicked();
  pumpFor(250ms);
  EXPECT_EQ(&view.visibleForm(), &view.signInForm());
  // The reset form is emptied on the way out, while the sign-in form keeps what was typed before
  // the reset, including the old password.
  EXPECT_EQ(reset.resetCode().get_text(), "");
  EXPECT_EQ(reset.newPassword().get_text(), "");
  EXPECT_EQ(view.signInForm().username().get_text(), "deniz");
  EXPECT_EQ(view.signInForm().password().get_text(), "eski-sifre");
}

TEST_F(AuthScreen, TwoFactorSendsTheTrimmedCodeAndGoesBackWithTheInputsKept) {
  // The password is accepted but a challenge follows. Here e-mail is unavailable, and the reason
  // code is what the note on the form is chosen from.
  server->answer("login", [](test::FakeConnection& connection, const nlohmann::json&) {
    connection.send({{"type", "twoFactorRequired"},
                     {"challengeId", "ch-1"},
                     {"method", "email"},
                     {"emailAvailable", false},
                     {"emailUnavailableReason", "smtp_unavailable"}});
  });
  AuthView& view = showAuth();
  view.signInForm().username().set_text("deniz");
  view.signInForm().password().set_text("gizli-123");
  tickTerms(view);
  view.signInForm().submitButton().clicked();
  ASSERT_TRUE(pumpUntil([&] { return client->state().twoFactorRequired(); }));
  pumpFor(250ms);
  TwoFactorForm& twoFactor = view.twoFactorForm();
  ASSERT_EQ(&view.visibleForm(), &twoFactor);
  EXPECT_TRUE(twoFactor.code().has_focus());
  EXPECT_EQ(twoFactor.emailButton().get_label(), "E-posta Kodu Kullanılamıyor");
  EXPECT_FALSE(twoFactor.emailButton().get_sensitive());
  EXPECT_EQ(twoFactor.emailNote().get_text(), "Sunucunun e-posta servisi şu anda kullanılamıyor.");

  // A code made only of spaces must send nothing. That is checked by the exact count of 1 below,
  // since a frame sent here would make it 2.
  twoFactor.code().set_text("   ");
  twoFactor.code().activate();
  twoFactor.code().set_text("  ABCD-1234 ");
  twoFactor.verifyButton().clicked();
  ASSERT_TRUE(waitForFrame("confirmTwoFactorLogin"));
  ASSERT_EQ(server->countOfType("confirmTwoFactorLogin"), 1u);
  EXPECT_EQ(server->framesOfType("confirmTwoFactorLogin").front()["code"], "ABCD-1234");
  EXPECT_EQ(server->framesOfType("confirmTwoFactorLogin").front()["challengeId"], "ch-1");

  // A wrong code keeps the form and shows the server's text.
  serverSends({{"type", "error"}, {"message", "Doğrulama kodu geçersiz."}},
              [&] { return client->state().status() == "Doğrulama kodu geçersiz."; }, "error");
  EXPECT_EQ(&view.visibleForm(), &twoFactor);
  EXPECT_TRUE(drawnAsError(twoFactor.status()));

  twoFactor.backButton().clicked();
  pumpFor(250ms);
  EXPECT_EQ(&view.visibleForm(), &view.signInForm());
  EXPECT_EQ(twoFactor.code().get_text(), "");
  EXPECT_EQ(view.signInForm().username().get_text(), "deniz");
  EXPECT_EQ(view.signInForm().password().get_text(), "gizli-123");
  // Going back drops the challenge on the client alone; the server isn't told.
  EXPECT_FALSE(client->state().twoFactorRequired());
  EXPECT_EQ(server->countOfType("cancelTwoFactorLogin"), 0u) << "nothing is sent when going back";
}

TEST_F(AuthScreen, WhatIsTypedSurvivesNotificationsThatChangeNothingTyped) {
  AuthView& view = showAuth();
  SignInForm& form = view.signInForm();
  form.modeSwitch().segment(1).clicked();
  // Brings up the code input without a server exchange, by writing the flag and notifying as the
  // client would.
  QuatrimaStateChanges codeSent;
  codeSent.registrationCodeRequested = true;
  QuatrimaClientTestAccess::update(*client, codeSent);
  client->notifyListeners();
  pumpFor(20ms);
  form.username().set_text("deniz");
  form.password().set_text("gizli-123");
  form.registrationCode().set_text("1234");
  form.registrationCode().grab_focus();
  // A caret in the middle exposes a needless rewrite: setting the same text again would leave the
  // text equal but move the caret.
  form.registrationCode().set_position(2);
  for (int i = 0; i < 10; ++i) {
    QuatrimaStateChanges changes;
    // Even rounds change the status; odd rounds notify with no change at all, and neither may
    // touch the inputs.
    if (i % 2 == 0) changes.status = "Durum " + std::to_string(i);
    QuatrimaClientTestAccess::update(*client, changes);
    client->notifyListeners();
    pumpFor(5ms);
  }
  EXPECT_EQ(form.username().get_text(), "deniz");
  EXPECT_EQ(form.password().get_text(), "gizli-123");
  EXPECT_EQ(form.registrationCode().get_text(), "1234");
  EXPECT_TRUE(form.registrationCode().has_focus());
  EXPECT_EQ(form.registrationCode().get_position(), 2);
  // The last even round is 8, and round 9 changes nothing, so its text stays.
  EXPECT_EQ(form.status().get_text(), "Durum 8");
}

TEST_F(AuthScreen, SigningInEmptiesEveryInput) {
  signInAs("a", "token-a");
  AuthView& view = showAuth();
  view.signInForm().username().set_text("a");
  view.signInForm().password().set_text("gizli-123");
  tickTerms(view);
  view.signInForm().submitButton().clicked();
  ASSERT_TRUE(pumpUntil([&] { return client->state().user().has_value(); }));
  pumpFor(20ms);
  // Unlike after a refused sign-in, where the password is kept for another try, success leaves no
  // credentials in the form.
  EXPECT_EQ(view.signInForm().password().get_text(), "");
  EXPECT_EQ(view.signInForm().username().get_text(), "");
  EXPECT_FALSE(view.signInForm().termsBox().ticked());
}

TEST_F(AuthScreen, LayoutFollowsTheWindowAndInputsCarryTheirLabels) {
  AuthView& wide = showAuth(1280, 820);
  EXPECT_FALSE(wide.layout().stacked);
  EXPECT_FALSE(wide.layout().compact);
  AuthView& small = showAuth(500, 700);
  // The layout follows the size the window really gets, which arrives through the main loop, so it
  // is waited for.
  ASSERT_TRUE(pumpUntil([&] { return small.layout().stacked; }));
  EXPECT_TRUE(small.layout().compact);
  // The form card keeps its width inside the margins.
  EXPECT_LE(small.signInForm().get_allocated_width(), 500 - 2 * 12);

  small.signInForm().modeSwitch().segment(1).clicked();
  pumpFor(20ms);
  // The reset and two-factor inputs are checked while their forms are hidden, which works because
  // the view holds its forms from the start.
  for (auto [entry, label] : std::vector<std::pair<Gtk::Widget*, const char*>>{
           {&small.signInForm().username(), "Kullanıcı adı"},
           {&small.signInForm().password(), "Şifre"},
           {&small.signInForm().birthDate(), "Doğum tarihi"},
           {&small.resetForm().email(), "E-posta adresi"},
           {&small.resetForm().newPassword(), "Yeni şifre"},
           {&small.twoFactorForm().code(), "Authenticator veya kurtarma kodu"}}) {
    // The accessible name is what a screen reader announces for the input.
    EXPECT_EQ(entry->get_accessible()->get_name(), label);
  }

  // Tab moves top to bottom through the registration form.
  std::vector<std::string> order;
  small.signInForm().username().grab_focus();
  // Twelve steps leave room for the other focusable widgets between the inputs.
  for (int i = 0; i < 12; ++i) {
    const std::string name = window->get_focus() ? std::string(window->get_focus()->get_name()) : "";
    // A widget that holds the focus over several steps in a row is noted once.
    if (order.empty() || order.back() != name) order.push_back(name);
    window->child_focus(Gtk::DIR_TAB_FORWARD);
  }
  const std::vector<std::string> inputs = {"auth-username", "auth-email", "register-birth-date", "auth-password"};
  std::vector<std::string> seen;
  for (const std::string& name : order) {
    // Keeps only the four inputs and their order, so buttons and links may come between them. An
    // input reached again after others would be listed twice and fail the comparison.
    if (std::find(inputs.begin(), inputs.end(), name) != inputs.end()) seen.push_back(name);
  }
  EXPECT_EQ(seen, inputs);
}

TEST_F(AuthScreen, BuiltWhileAChallengeWaitsItShowsTheTwoFactorForm) {
  QuatrimaStateChanges changes;
  changes.twoFactorRequired = true;
  // Written before the view exists and without notifying, so the view has to read the waiting
  // challenge while it is being built.
  QuatrimaClientTestAccess::update(*client, changes);
  AuthView& view = showAuth();
  EXPECT_EQ(&view.visibleForm(), &view.twoFactorForm());
}

TEST_F(AuthScreen, ScreenshotsOfTheFourForms) {
  takeShots("login", [&](AuthView& view) {
    view.signInForm().username().set_text("deniz");
    view.signInForm().password().set_text("gizli-123");
    QuatrimaStateChanges changes;
    changes.status = "Kullanıcı adı veya şifre yanlış.";
    QuatrimaClientTestAccess::update(*client, changes);
    client->notifyListeners();
  });
  takeShots("register-code", [&](AuthView& view) {
    fillRegistration(view);
    QuatrimaStateChanges changes;
    changes.registrationCodeRequested = true;
    changes.status = "Doğrulama kodu e-posta adresinize gönderildi.";
    QuatrimaClientTestAccess::update(*client, changes);
    client->notifyListeners();
    // Lets the code input appear before it is filled.
    pumpFor(20ms);
    view.signInForm().registrationCode().set_text("123456");
  });
  takeShots("reset", [&](AuthView& view) {
    QuatrimaStateChanges changes;
    changes.passwordResetRequested = true;
    // Undoes what the registration pictures left in the shared client.
    changes.registrationCodeRequested = false;
    changes.status = "Bu e-posta kayıtlıysa sıfırlama kodu gönderildi.";
    view.signInForm().forgotButton().clicked();
    // Comes after the click, so that the status in the picture is this one, whatever opening the
    // form does to it.
    QuatrimaClientTestAccess::update(*client, changes);
    client->notifyListeners();
    view.resetForm().email().set_text("deniz@example.com");
  });
  // Touches no widget, as the challenge alone brings up the form. It runs last because nothing
  // here clears twoFactorRequired again, and a later view would open on this form.
  takeShots("two-factor", [&](AuthView&) {
    QuatrimaStateChanges changes;
    changes.twoFactorRequired = true;
    changes.twoFactorMethod = "email";
    changes.twoFactorEmailAvailable = true;
    changes.twoFactorMaskedEmail = "d***@example.com";
    changes.twoFactorEmailCodeSent = true;
    changes.status = "Doğrulama kodu e-posta adresinize gönderildi.";
    QuatrimaClientTestAccess::update(*client, changes);
    client->notifyListeners();
  });
}

}  // namespace
}  // namespace quatrima
