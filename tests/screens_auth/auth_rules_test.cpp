// The sign-in screen's rules as tables: layout for a size, which form shows, the submit button
// per stage, the status line's colouring, what each action does with what was typed, the reset
// and two-factor choices, and the terms' sections.
#include <gtest/gtest.h>

#include "app/build_config.h"
#include "app/screens/auth/logic/auth_forms.h"
#include "app/screens/auth/logic/auth_layout.h"
#include "app/screens/auth/logic/sign_in_steps.h"
#include "app/screens/auth/logic/terms_of_use_text.h"

namespace quatrima::auth {
namespace {

using namespace std::chrono;

// Checks the decision functions behind the sign-in screen without a window, client or server:
// plain values go in, and a layout, a button's look, the next step or a trimmed input comes out.
// Most tests walk a table and trace the row, so a failure points to the rule that broke. The
// submit tests start from one complete registration form and change what each case needs. Age
// rules take the current time as an argument, and this fixed moment keeps their results the same
// whatever day the tests run.
const system_clock::time_point kRulesNow = sys_days{year{2026} / June / 15} + hours{10};

TEST(AuthRules, LayoutFollowsTheBreakpoints) {
  struct Case {
    int width;
    int height;
    bool compact;
    bool stacked;
  };
  // The rows sit on both sides of each limit. Compact starts below 520 wide or 600 high, stacked
  // below 760 wide or 640 high. So 520x900 is stacked but not compact, while 900x599 is both
  // because of its height alone.
  const Case cases[] = {
      {1280, 820, false, false}, {500, 700, true, true},   {519, 900, true, true},  {520, 900, false, true},
      {900, 599, true, true},    {900, 600, false, true},  {759, 900, false, true}, {760, 640, false, false},
      {1000, 639, false, true},  {980, 640, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const AuthLayout layout = authLayoutFor(c.width, c.height);
    EXPECT_EQ(layout.compact, c.compact);
    EXPECT_EQ(layout.stacked, c.stacked);
    // The measures follow compact only: 520x900 is stacked and still gets the wide margin of 24.
    EXPECT_EQ(layout.outerMargin, c.compact ? 12 : 24);
    EXPECT_EQ(layout.logoGap, c.compact ? 16 : 26);
    EXPECT_EQ(layout.cardPadding, c.compact ? 14 : 18);
    EXPECT_EQ(layout.cardRadius, c.compact ? 20 : 28);
  }
}

// A pending two-factor step wins over an open password reset, so the first row expects TwoFactor
// although both flags are set.
TEST(AuthRules, TwoFactorFirstThenResetThenSignIn) {
  EXPECT_EQ(authFormFor(true, true), AuthForm::TwoFactor);
  EXPECT_EQ(authFormFor(true, false), AuthForm::TwoFactor);
  EXPECT_EQ(authFormFor(false, true), AuthForm::PasswordReset);
  EXPECT_EQ(authFormFor(false, false), AuthForm::SignIn);
  EXPECT_EQ(resetViewFor(false, false), ResetView::Request);
  EXPECT_EQ(resetViewFor(true, false), ResetView::Code);
  EXPECT_EQ(resetViewFor(true, true), ResetView::Completed);
  // Completion alone decides, even when the request flag is no longer set.
  EXPECT_EQ(resetViewFor(false, true), ResetView::Completed);
}

TEST(AuthRules, SubmitButtonPerStage) {
  struct Case {
    bool registerMode;
    bool codeRequested;
    bool connected;
    bool terms;
    bool notice;
    const char* label;
    bool enabled;
  };
  // The label depends on the stage and the enabled flag on the rest. A requested code changes
  // nothing in sign-in mode, as the second row shows, and the privacy notice counts only when
  // registering. Connection and terms are needed in both modes.
  const Case cases[] = {
      {false, false, true, true, false, "Giriş Yap", true},
      {false, true, true, true, false, "Giriş Yap", true},
      {false, false, false, true, false, "Giriş Yap", false},
      {false, false, true, false, false, "Giriş Yap", false},
      {true, false, true, true, true, "Doğrulama Kodu Gönder", true},
      {true, false, true, true, false, "Doğrulama Kodu Gönder", false},
      {true, false, true, false, true, "Doğrulama Kodu Gönder", false},
      {true, true, true, true, true, "Kodu Doğrula ve Kayıt Ol", true},
      {true, true, false, true, true, "Kodu Doğrula ve Kayıt Ol", false},
      {true, true, true, true, false, "Kodu Doğrula ve Kayıt Ol", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The stage is worked out first from the mode and the code flag, so the button rule itself
    // never sees those two.
    const ButtonLook look =
        submitButtonFor(signInStageFor(c.registerMode, c.codeRequested), c.connected, c.terms, c.notice);
    EXPECT_EQ(look.label, c.label);
    EXPECT_EQ(look.enabled, c.enabled);
    EXPECT_FALSE(look.icon.empty());
  }
}

TEST(AuthRules, StatusKeywordsColourErrorsRed) {
  struct Case {
    const char* status;
    bool error;
  };
  // The ASCII "I" has to match "i" in "GEÇERSIZ" but "ı" in "BAŞARISIZ". A single lower-casing
  // rule with each keyword spelled once cannot satisfy both rows, so keep both when changing the
  // matching. Mentioning a code is not an error by itself: "Doğrulama kodu gönderiliyor…" stays
  // uncoloured.
  const Case cases[] = {
      {"Sunucuya ulaşılamıyor.", true},
      {"Kullanıcı adı veya şifre yanlış.", true},
      {"Doğrulama kodu geçersiz.", true},
      {"GEÇERSİZ KOD", true},  // capital dotted İ
      {"GEÇERSIZ KOD", true},  // ASCII I: lower-cased without the Turkish locale
      {"Giriş BAŞARISIZ", true},  // the capital of "ı" is the ASCII "I"
      {"ULAŞILAMIYOR", true},
      {"Bu hesap yasaklandı.", true},
      {"Hesabınıza ban uygulandı", true},
      {"Doğrulama kodu gönderiliyor…", false},
      {"Giriş başarılı.", false},
      {"Giriş yapabilirsiniz.", false},
      {"", false},
      {"\xff\xfe yanlış", true},  // broken bytes are skipped, not fatal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(isErrorStatus(c.status), c.error);
  }
}

TEST(AuthRules, TwoFactorChoices) {
  struct Case {
    TwoFactorFacts facts;
    const char* description;
    const char* codeLabel;
    bool emailShown;
    const char* emailLabel;
    bool emailEnabled;
    const char* note;
  };
  // The facts are positional: the method, whether e-mail can be used, the reason if not, the
  // masked address, whether a code was sent, and a last flag the button also needs. In the fourth
  // row e-mail is available, yet that flag being false disables the button. With no reason given,
  // as in the last row, the note asks for a server update.
  const Case cases[] = {
      {{"authenticator", true, "", "a***@x.com", false, true},
       "Authenticator uygulamanızdaki 6 haneli kodu veya tek kullanımlık kurtarma kodunu girin.",
       "Authenticator veya kurtarma kodu", false, "", false, ""},
      {{"email", true, "", "", false, true},
       "Hesabınız e-posta doğrulamasıyla korunuyor. Giriş kodunu e-posta adresinize gönderin.",
       "E-posta doğrulama kodu", true, "E-postama Kod Gönder", true,
       "Authenticator uygulamasına erişemiyorsanız e-posta kodunu kullanabilirsiniz."},
      {{"email", true, "", "a***@x.com", true, true},
       "E-posta kodunu a***@x.com adresine gönderdik. Gelen 6 haneli kodu girin.", "E-posta doğrulama kodu", true,
       "E-posta Kodunu Yeniden Gönder", true, "Kod a***@x.com adresine gönderilir."},
      {{"email", true, "", "a***@x.com", false, false},
       "Hesabınız e-posta doğrulamasıyla korunuyor. Giriş kodunu e-posta adresinize gönderin.",
       "E-posta doğrulama kodu", true, "E-postama Kod Gönder", false, "Kod a***@x.com adresine gönderilir."},
      {{"email", false, "smtp_unavailable", "", false, true},
       "Hesabınız e-posta doğrulamasıyla korunuyor. Giriş kodunu e-posta adresinize gönderin.",
       "E-posta doğrulama kodu", true, "E-posta Kodu Kullanılamıyor", false,
       "Sunucunun e-posta servisi şu anda kullanılamıyor."},
      {{"email", false, "account_email_missing", "", false, true},
       "Hesabınız e-posta doğrulamasıyla korunuyor. Giriş kodunu e-posta adresinize gönderin.",
       "E-posta doğrulama kodu", true, "E-posta Kodu Kullanılamıyor", false,
       "Bu hesapta kayıtlı ve doğrulanmış bir e-posta adresi bulunmuyor."},
      {{"email", false, "", "", false, true},
       "Hesabınız e-posta doğrulamasıyla korunuyor. Giriş kodunu e-posta adresinize gönderin.",
       "E-posta doğrulama kodu", true, "E-posta Kodu Kullanılamıyor", false,
       "E-posta seçeneğini kullanmak için VDS sunucusunu güncelleyin."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.emailLabel);
    const TwoFactorLook look = twoFactorLookFor(c.facts);
    EXPECT_EQ(look.description, c.description);
    EXPECT_EQ(look.codeLabel, c.codeLabel);
    EXPECT_EQ(look.emailButtonShown, c.emailShown);
    // The authenticator row hides the e-mail button, so its empty label and note are only fillers
    // and are not compared.
    if (!c.emailShown) continue;
    EXPECT_EQ(look.emailButton.label, c.emailLabel);
    EXPECT_EQ(look.emailButton.enabled, c.emailEnabled);
    EXPECT_EQ(look.emailNote, c.note);
  }
}

// A registration form that passes every check.
SignInForm readyRegistration() {
  // The spaces are deliberate: those around the name and e-mail must disappear, while the one
  // before the password must survive. Any non-empty notice version counts as read.
  SignInForm form;
  form.registerMode = true;
  form.termsChecked = true;
  form.readNoticeVersion = "kvkk-3";
  form.username = "  deniz ";
  form.email = " deniz@example.com ";
  form.password = " gizli123";
  form.birthDate = "01.02.2000";
  return form;
}

TEST(AuthRules, SubmitStepsPerStage) {
  struct Case {
    const char* name;
    // Edits a fresh copy of the ready form, so a row states only what differs from a registration
    // that would go through.
    std::function<void(SignInForm&)> change;
    SignInAction action;
    bool clearCode = false;
  };
  // Missing or short input gives Nothing, while unticked terms, a bad birth date and an unread
  // notice each have their own action. Where two things are wrong the order shows: with the notice
  // unread and "1.2.00" as the date, the birth date is refused first. "31.02.2000" has the right
  // shape but is no calendar day.
  const Case cases[] = {
      {"login", [](SignInForm& f) { f.registerMode = false; }, SignInAction::Login},
      {"login without name", [](SignInForm& f) { f.registerMode = false; f.username = "   "; }, SignInAction::Nothing},
      {"login without password", [](SignInForm& f) { f.registerMode = false; f.password = ""; }, SignInAction::Nothing},
      {"login without terms", [](SignInForm& f) { f.registerMode = false; f.termsChecked = false; },
       SignInAction::ShowTermsError},
      {"code asked", [](SignInForm&) {}, SignInAction::RequestCode, true},
      {"no e-mail", [](SignInForm& f) { f.email = " "; }, SignInAction::Nothing},
      {"no terms", [](SignInForm& f) { f.termsChecked = false; }, SignInAction::ShowTermsError},
      {"bad birth date", [](SignInForm& f) { f.birthDate = "31.02.2000"; }, SignInAction::RefuseBirthDate},
      {"notice not read", [](SignInForm& f) { f.readNoticeVersion = ""; }, SignInAction::MarkNoticeMissing},
      {"birth date before notice", [](SignInForm& f) { f.readNoticeVersion = ""; f.birthDate = "1.2.00"; },
       SignInAction::RefuseBirthDate},
      {"7-character password asks nothing", [](SignInForm& f) { f.password = "1234567"; }, SignInAction::Nothing},
      {"8 characters of two bytes each count as 8", [](SignInForm& f) { f.password = "şşşşşşşş"; },
       SignInAction::RequestCode, true},
      {"registered with the code",
       [](SignInForm& f) { f.registrationCodeRequested = true; f.registrationCode = " 123456 "; },
       SignInAction::Register},
      {"5-digit code",
       [](SignInForm& f) { f.registrationCodeRequested = true; f.registrationCode = "12345"; },
       SignInAction::Nothing},
      {"password shortened after the code",
       [](SignInForm& f) {
         f.registrationCodeRequested = true;
         f.registrationCode = "123456";
         // A requested code does not freeze the other inputs: the code is valid here, but the
         // password is now one character short, so nothing is registered.
         f.password = "1234567";
       },
       SignInAction::Nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignInForm form = readyRegistration();
    c.change(form);
    const SignInStep step = submitStep(form, kRulesNow);
    EXPECT_EQ(step.action, c.action);
    // In this table the code input is cleared only when a new code is requested; a refused submit
    // leaves it alone.
    EXPECT_EQ(step.clearCode, c.clearCode);
  }

  // The lambda is called on the spot, so the changed form exists only for this one step.
  const SignInStep login = submitStep([] {
    SignInForm f = readyRegistration();
    f.registerMode = false;
    return f;
  }(), kRulesNow);
  EXPECT_EQ(login.username, "deniz");
  EXPECT_EQ(login.password, " gizli123");  // taken as typed

  SignInForm withCode = readyRegistration();
  withCode.registrationCodeRequested = true;
  withCode.registrationCode = " 123456 ";
  const SignInStep registration = submitStep(withCode, kRulesNow);
  EXPECT_EQ(registration.email, "deniz@example.com");
  EXPECT_EQ(registration.code, "123456");
  // The typed order is day, month, year and the sent form is year first: "01.02.2000" is 1
  // February. Swapping day and month would give "2000-01-02" and fail here.
  EXPECT_EQ(registration.birthDate, "2000-02-01");
  EXPECT_EQ(registration.password, " gizli123");

  SignInForm badDate = readyRegistration();
  // Born on 16 June 2011, this person turns 15 on 16 June 2026, one day after kRulesNow. Comparing
  // years alone would let them in.
  badDate.birthDate = "16.06.2011";
  EXPECT_EQ(submitStep(badDate, kRulesNow).status, "QUATRIMA’e 15 yaşını doldurmamış kişiler kayıt olamaz.");
}

TEST(AuthRules, AskingForTheCodeAgain) {
  SignInForm form = readyRegistration();
  // In this state submitStep would try to register with the code; requestCodeStep asks for a new
  // one instead.
  form.registrationCodeRequested = true;
  // The half-typed code does not block the request, and it is cleared because a new code is on its
  // way.
  form.registrationCode = "123";
  const SignInStep again = requestCodeStep(form, kRulesNow);
  EXPECT_EQ(again.action, SignInAction::RequestCode);
  EXPECT_TRUE(again.clearCode);
  EXPECT_EQ(again.username, "deniz");
  EXPECT_EQ(again.email, "deniz@example.com");

  // Incomplete input ends before the code input is emptied; a refusal after it.
  form.password = "kisa";
  EXPECT_FALSE(requestCodeStep(form, kRulesNow).clearCode);
  // Starts again from the ready form, because the short password would otherwise end the step
  // before the terms are looked at.
  form = readyRegistration();
  form.termsChecked = false;
  const SignInStep refused = requestCodeStep(form, kRulesNow);
  EXPECT_EQ(refused.action, SignInAction::ShowTermsError);
  // This differs from submitStep, where the same form in the "no terms" row leaves clearCode
  // false.
  EXPECT_TRUE(refused.clearCode);
}

TEST(AuthRules, ResetAndTwoFactorInputs) {
  // An empty optional means there is nothing to send, which is what an address of spaces gives.
  EXPECT_EQ(resetRequestFor("  a@b.c "), std::optional<std::string>("a@b.c"));
  EXPECT_EQ(resetRequestFor("   "), std::nullopt);
  struct Case {
    const char* email;
    const char* code;
    const char* password;
    bool sent;
  };
  // The code must have exactly six digits once trimmed, so five and seven are both refused. The
  // password passes at eight characters and fails at seven.
  const Case cases[] = {
      {" a@b.c ", " 123456 ", "12345678", true}, {"", "123456", "12345678", false},
      {"a@b.c", "12345", "12345678", false},     {"a@b.c", "1234567", "12345678", false},
      {"a@b.c", "123456", "1234567", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + "/" + c.password);
    const auto confirm = resetConfirmFor(c.email, c.code, c.password);
    // Stops the test on a mismatch, so the comparisons below run only on a value that is there;
    // the refused rows end at the next line.
    ASSERT_EQ(confirm.has_value(), c.sent);
    if (!confirm) continue;
    EXPECT_EQ(confirm->email, "a@b.c");
    EXPECT_EQ(confirm->code, "123456");
    EXPECT_EQ(confirm->newPassword, c.password);
  }
  // The same input also takes recovery codes, so letters and dashes pass and the six-digit rule of
  // the reset code does not apply. Only the outer spaces are removed.
  EXPECT_EQ(twoFactorCodeFor("  ABCD-EFGH-1234 "), std::optional<std::string>("ABCD-EFGH-1234"));
  EXPECT_EQ(twoFactorCodeFor("   "), std::nullopt);
}

TEST(AuthRules, TermsHaveTheIntroductionAndTenSections) {
  const std::vector<std::string> titles = {
      "Hizmetin kapsamı",           "Hesap ve güvenlik",          "Kabul edilebilir kullanım",
      "Ses, kamera ve ekran paylaşımı", "İçerik ve mesajlar",     "Güvenlik kayıtları ve gizlilik",
      "Moderasyon ve yaptırımlar",  "Hizmetin kullanılabilirliği", "Koşulların değiştirilmesi",
      "İletişim"};
  const std::vector<TermsSection>& sections = termsSections();
  // Has to be fatal: the loop runs over the sections and uses the same index for the titles.
  ASSERT_EQ(sections.size(), titles.size());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    // The numbers are stored as text and must follow the position, from "1" to "10", so moving a
    // section means renumbering it.
    EXPECT_EQ(sections[i].number, std::to_string(i + 1));
    EXPECT_EQ(sections[i].title, titles[i]);
    EXPECT_FALSE(sections[i].body.empty());
  }
  // The last section is the contact one and must contain the support address from the build
  // configuration, so a different address typed into the text fails here.
  EXPECT_NE(sections.back().body.find(build_config::kSupportEmail), std::string::npos);
  // Pins the version, so changing it needs a matching edit here. Both sides are C strings, hence
  // the comparison by content rather than by pointer.
  EXPECT_STREQ(kTermsVersion, "2026-08-05");
}

}  // namespace
}  // namespace quatrima::auth
