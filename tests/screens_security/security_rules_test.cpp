// The security area's rules as tables: dates and cards of the security dialog, the sign-out
// question, the two-factor tab's views and texts, the clipboard that forgets recovery codes.
#include <gtest/gtest.h>

#include "app/models/date_time.h"
#include "app/screens/security/logic/account_security_rules.h"
#include "app/screens/security/logic/secret_clipboard.h"
#include "app/screens/security/logic/two_factor_rules.h"
#include "tests/models/scoped_time_zone.h"
#include "toolkit/async/scheduler.h"

namespace quatrima::security {
namespace {

using namespace std::chrono_literals;

// Only for literals known to parse: the optional result is dereferenced without a check.
DateTime utc(const char* text) { return *parseIso8601(text); }

TEST(SecurityRules, DatesAreLocalDayMonthYearHourMinute) {
  // Istanbul is three hours ahead of UTC, so 06:07 becomes 09:07. Fixing the zone keeps the result
  // independent of the machine running the test.
  const ScopedTimeZone zone("Europe/Istanbul");
  EXPECT_EQ(securityDateText(utc("2026-03-05T06:07:00Z")), "05.03.2026 09:07");
  // Adding three hours crosses midnight, the month and the year at once, and the 59 seconds are
  // dropped, not rounded up to 00:31.
  EXPECT_EQ(securityDateText(utc("2026-12-31T21:30:59Z")), "01.01.2027 00:30");
  EXPECT_EQ(securityDateText(std::nullopt), "—");
}

TEST(SecurityRules, SessionCardsOfferSignOutOnlyForOtherSessionsWithAnId) {
  const ScopedTimeZone zone("UTC");
  std::vector<AccountSessionInfo> sessions(3);
  sessions[0] = {"s1", "10.0.0.1", "Linux masaüstü", true, utc("2026-03-05T09:07:00Z")};
  sessions[1] = {"s2", "10.0.0.2", "Telefon", false, std::nullopt};
  sessions[2] = {"", "", "Bilinmeyen cihaz", false, std::nullopt};
  const auto cards = sessionCards(sessions);
  ASSERT_EQ(cards.size(), 3u);
  // The last two flags are "current" and "can be signed out". They are opposites for the first two
  // cards, but both are false for the third, which has no id.
  EXPECT_EQ(cards[0], (SessionCard{"s1", "Linux masaüstü", "10.0.0.1\nSon etkinlik: 05.03.2026 09:07", true, false}));
  EXPECT_EQ(cards[1], (SessionCard{"s2", "Telefon", "10.0.0.2\nSon etkinlik: —", false, true}));
  EXPECT_FALSE(cards[2].canRevoke);  // shown, but its button stays disabled
  EXPECT_FALSE(cards[2].current);
}

TEST(SecurityRules, RestrictionAndWarningCards) {
  const ScopedTimeZone zone("UTC");
  // The flag decides alone: a reason without a restriction produces no card.
  EXPECT_FALSE(mutedCard(false, "spam", std::nullopt));
  EXPECT_EQ(mutedCard(true, "Spam", std::nullopt)->subtitle, "Spam\nBitiş: —");
  EXPECT_EQ(mutedCard(true, "Spam", utc("2026-03-05T09:07:00Z"))->title, "İletişim yetkiniz kısıtlandı");
  AccountWarningInfo warning;
  warning.reason = "Küfür";
  warning.startsAt = utc("2026-01-02T03:04:00Z");
  EXPECT_EQ(warningCards({warning}), (std::vector<WarningCard>{{"Küfür", "Tarih: 02.01.2026 03:04"}}));
}

TEST(SecurityRules, OnlyAConfirmedQuestionWithAPasswordSignsOut) {
  // True asks about one session, false about all the others.
  EXPECT_EQ(revokeQuestionTitle(true), "Cihazın oturumunu kapat");
  EXPECT_EQ(revokeQuestionTitle(false), "Diğer cihazları kapat");
  EXPECT_TRUE(shouldSendRevocation(true, "parola"));
  EXPECT_TRUE(shouldSendRevocation(true, " "));  // sent exactly as typed
  EXPECT_FALSE(shouldSendRevocation(true, ""));
  EXPECT_FALSE(shouldSendRevocation(false, "parola"));
}

TEST(TwoFactorRules, TheFirstMatchingRuleChoosesTheView) {
  struct Case {
    const char* name;
    TwoFactorFacts facts;
    TwoFactorView view;
  };
  // The default facts are the "off" case; the other cases copy an earlier one and change only what
  // they are about.
  TwoFactorFacts off;
  TwoFactorFacts setup = off;
  setup.setupUri = "otpauth://totp/Q:a?secret=ABC";
  TwoFactorFacts emptyUri = off;
  emptyUri.setupUri = "";
  TwoFactorFacts emailEnable = off;
  emailEnable.emailCodePurpose = "enable";
  TwoFactorFacts enabled = off;
  enabled.enabled = true;
  enabled.method = "email";
  TwoFactorFacts enabledAskingDisable = enabled;
  enabledAskingDisable.emailCodePurpose = "disable";
  TwoFactorFacts enabledPurposeEnable = enabled;  // a stale "enable" purpose does not hide the enabled view
  enabledPurposeEnable.emailCodePurpose = "enable";
  // Three rules could match here: codes, a setup URI and an enabled account. The codes must win,
  // because they stay on screen until the user says they were saved.
  TwoFactorFacts codes = enabled;
  codes.recoveryCodes = {"AAAA-1111"};
  codes.setupUri = "otpauth://x";
  const Case cases[] = {
      {"off", off, TwoFactorView::methodChoice},
      {"setup", setup, TwoFactorView::authenticatorSetup},
      {"empty uri", emptyUri, TwoFactorView::methodChoice},
      {"e-mail code to enable", emailEnable, TwoFactorView::emailConfirmation},
      {"enabled", enabled, TwoFactorView::enabled},
      {"enabled, disable code sent", enabledAskingDisable, TwoFactorView::enabled},
      {"enabled, stale purpose", enabledPurposeEnable, TwoFactorView::enabled},
      {"codes first", codes, TwoFactorView::recoveryCodes},
  };
  for (const auto& c : cases) EXPECT_EQ(chooseTwoFactorView(c.facts), c.view) << c.name;
}

TEST(TwoFactorRules, TextsFollowTheMethodAndTheEmail) {
  TwoFactorFacts facts;
  EXPECT_EQ(emailMethodText(facts), "Bu hesapta doğrulanmış e-posta bulunmuyor.");
  facts.accountEmailAvailable = true;
  facts.maskedEmail = "a***@ornek.com";
  EXPECT_EQ(emailMethodText(facts), "Kod a***@ornek.com adresine gönderilir.");
  EXPECT_EQ(emailCodeSentText(facts.maskedEmail), "6 haneli kod a***@ornek.com adresine gönderildi.");

  facts.enabled = true;
  facts.method = "authenticator";
  facts.remainingRecoveryCodes = 7;
  const EnabledTexts authenticator = enabledTexts(facts);
  EXPECT_EQ(authenticator.methodLine, "Etkin yöntem: Authenticator uygulaması");
  EXPECT_EQ(authenticator.remainingCodesLine, "Kalan tek kullanımlık kurtarma kodu: 7");
  EXPECT_EQ(authenticator.codeLabel, "Authenticator veya kurtarma kodu");
  // Zero means no limit for a GTK entry, which lets codes such as "ABCD-EFGH-1234" fit.
  EXPECT_EQ(authenticator.codeMaxLength, 0);  // a recovery code is longer than six
  EXPECT_FALSE(authenticator.sendEmailCodeLabel);

  facts.method = "email";
  const EnabledTexts email = enabledTexts(facts);
  EXPECT_EQ(email.methodLine, "Etkin yöntem: E-posta kodu (a***@ornek.com)");
  // The facts still hold 7 remaining codes; the line is left out because of the method, not
  // because the number is missing.
  EXPECT_FALSE(email.remainingCodesLine);
  EXPECT_EQ(email.codeLabel, "E-posta doğrulama kodu");
  EXPECT_EQ(email.codeMaxLength, 6);
  EXPECT_EQ(email.sendEmailCodeLabel, "Kapatma Kodunu E-postama Gönder");
  facts.emailCodePurpose = "disable";
  // A "disable" purpose means a code has already been sent, so the same button now offers to send
  // it again.
  EXPECT_EQ(enabledTexts(facts).sendEmailCodeLabel, "Kapatma Kodunu Yeniden Gönder");

  // Line breaks go between the codes only, with none after the last.
  EXPECT_EQ(recoveryCodesText({"A1", "B2", "C3"}), "A1\nB2\nC3");
}

// A clipboard in memory whose reads answer on the next loop turn, like the desktop's.
class MemoryClipboard final : public TextClipboard {
 public:
  void setText(const std::string& value) override { text = value; }
  qtk::Future<std::optional<std::string>> readText() override {
    ++reads;
    qtk::Completer<std::optional<std::string>> done;
    auto future = done.future();
    // The text is captured when the read is asked for, so a later setText() does not change a
    // pending answer. The copied completer keeps working after this function returns, and
    // complete() on the captured copy needs the lambda to be mutable.
    qtk::Scheduler::current().post([done, value = text]() mutable { done.complete(value); });
    return future;
  }
  void clear() override { text.reset(); }

  // Empty means that nothing is on the clipboard, which is how the tests recognise a clear.
  std::optional<std::string> text;
  int reads = 0;
};

class SecretClipboardTest : public ::testing::Test {
 protected:
  // Moves virtual time, so a minute passes without real waiting and timers fire at exact moments.
  void runFor(qtk::Duration span) { loop.advance(span); }
  // Declared before the clipboard, so it is created first and destroyed last; the clipboard's
  // reads post to the current scheduler.
  qtk::ScopedVirtualScheduler loop;
  std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
};

TEST_F(SecretClipboardTest, CopiedCodesLeaveAfterSixtySeconds) {
  SecretClipboard codes(clipboard);
  codes.copy("AAAA\nBBBB");
  EXPECT_EQ(clipboard->text, "AAAA\nBBBB");
  // Stopping at 59 seconds and then adding one pins the limit from both sides: neither an early
  // nor a late clear passes.
  runFor(59s);
  EXPECT_EQ(clipboard->text, "AAAA\nBBBB");
  runFor(1s);
  EXPECT_FALSE(clipboard->text) << "still on the clipboard 60 s after copying";
}

TEST_F(SecretClipboardTest, SomethingCopiedSinceIsLeftAlone) {
  SecretClipboard codes(clipboard);
  codes.copy("AAAA\nBBBB");
  // Written straight to the clipboard, past the codes object, as another program would do. The
  // timer must compare the text before it clears.
  clipboard->setText("başka bir metin");
  runFor(60s);
  EXPECT_EQ(clipboard->text, "başka bir metin");
}

TEST_F(SecretClipboardTest, ClosingTheDialogClearsAtOnceAndOnlyOnce) {
  {
    SecretClipboard codes(clipboard);
    codes.copy("AAAA\nBBBB");
    runFor(10s);
  }  // the dialog closed
  // Reads answer on a later loop turn, so a clear that first checks the text needs this short step
  // after the object is gone.
  runFor(1ms);
  EXPECT_FALSE(clipboard->text);
  const int reads = clipboard->reads;
  clipboard->setText("sonra kopyalanan");
  // Fifty seconds of the first timer were left at closing; 120 seconds would reveal it if it were
  // still running. The unchanged read count shows that nothing even looked at the clipboard.
  runFor(120s);  // no timer is left behind
  EXPECT_EQ(clipboard->text, "sonra kopyalanan");
  EXPECT_EQ(clipboard->reads, reads);
}

TEST_F(SecretClipboardTest, CopyingAgainRestartsTheMinute) {
  SecretClipboard codes(clipboard);
  codes.copy("AAAA");
  runFor(40s);
  // The same text is copied on purpose: comparing texts cannot tell the two copies apart, so only
  // a cancelled first timer keeps the codes past second 60. They are still there at 80 and gone at
  // 100, a minute after the second copy.
  codes.copy("AAAA");
  runFor(40s);
  EXPECT_EQ(clipboard->text, "AAAA");
  runFor(20s);
  EXPECT_FALSE(clipboard->text);
}

}  // namespace
}  // namespace quatrima::security
