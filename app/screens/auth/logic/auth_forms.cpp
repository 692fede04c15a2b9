/*
 * Maps plain state values to what the forms display, without widgets or stored state, so equal
 * input gives equal looks and the caller can compare them. Where several flags are set at once,
 * the order of the tests decides which one wins. Status colouring works on text alone: the status
 * and the error words go through the same folding before they are compared.
 */
#include "app/screens/auth/logic/auth_forms.h"

#include <glib.h>

#include <array>

namespace quatrima::auth {

AuthForm authFormFor(bool twoFactorRequired, bool passwordResetMode) {
  if (twoFactorRequired) return AuthForm::TwoFactor;
  return passwordResetMode ? AuthForm::PasswordReset : AuthForm::SignIn;
}

SignInStage signInStageFor(bool registerMode, bool registrationCodeRequested) {
  // A code request left over in the state has no effect outside register mode.
  if (!registerMode) return SignInStage::Login;
  return registrationCodeRequested ? SignInStage::RegisterWithCode : SignInStage::RegisterBeforeCode;
}

ButtonLook submitButtonFor(SignInStage stage, bool connected, bool termsChecked, bool noticeRead) {
  // Login skips the notice but still needs the terms. Connected with terms ticked and the notice
  // unread, Login is enabled and both register stages are disabled.
  const bool enabled = connected && termsChecked && (stage == SignInStage::Login || noticeRead);
  switch (stage) {
    case SignInStage::Login:
      return {"Giriş Yap", "system-log-out-symbolic", enabled};
    case SignInStage::RegisterBeforeCode:
      return {"Doğrulama Kodu Gönder", "mail-send-symbolic", enabled};
    case SignInStage::RegisterWithCode:
      return {"Kodu Doğrula ve Kayıt Ol", "security-high-symbolic", enabled};
  }
  // Reached only by a value outside the three stages; it gives a blank, disabled button.
  return {};
}

namespace {

// Lower case for each character as Unicode gives it, the same in every locale, with the dotless
// "ı" folded into "i": a server writing capitals spells "BAŞARISIZ" with the ASCII "I" and
// "GEÇERSİZ" with the dotted "İ", and both must still read as what they say.
std::string foldedLower(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end;) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    // GLib returns these two values for a malformed and for a cut-off sequence. Skipping a single
    // byte lets the next valid character be picked up again.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      ++p;
      continue;
    }
    c = g_unichar_tolower(c);
    if (c == 0x0131) c = 'i';
    // g_unichar_to_utf8 needs room for six bytes.
    char buffer[6];
    folded.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
    p = g_utf8_next_char(p);
  }
  return folded;
}

}  // namespace

bool isErrorStatus(std::string_view status) {
  // The words are folded like the status, since a raw "ı" could never match folded text:
  // "başarısız" and "BAŞARISIZ" both become "başarisiz". The search is for substrings, so
  // "yasaklandı" matches "yasak".
  static const std::array<std::string, 6> kErrorWords = {foldedLower("yasak"),  foldedLower("ban"),
                                                         foldedLower("geçersiz"), foldedLower("yanlış"),
                                                         foldedLower("başarısız"), foldedLower("ulaşılamıyor")};
  const std::string lower = foldedLower(status);
  for (const std::string& word : kErrorWords) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

ResetView resetViewFor(bool passwordResetRequested, bool passwordResetCompleted) {
  // Completion is tested first, so it wins even while the request flag is still set.
  if (passwordResetCompleted) return ResetView::Completed;
  return passwordResetRequested ? ResetView::Code : ResetView::Request;
}

TwoFactorLook twoFactorLookFor(const TwoFactorFacts& facts) {
  const bool byEmail = facts.method == "email";
  TwoFactorLook look;
  // A sent code decides the description whatever the method is; the label and the button follow
  // the method alone.
  if (facts.emailCodeSent) {
    look.description = "E-posta kodunu " + facts.maskedEmail + " adresine gönderdik. Gelen 6 haneli kodu girin.";
  } else if (byEmail) {
    look.description = "Hesabınız e-posta doğrulamasıyla korunuyor. Giriş kodunu e-posta adresinize gönderin.";
  } else {
    look.description = "Authenticator uygulamanızdaki 6 haneli kodu veya tek kullanımlık kurtarma kodunu girin.";
  }
  look.codeLabel = byEmail ? "E-posta doğrulama kodu" : "Authenticator veya kurtarma kodu";
  look.emailButtonShown = byEmail;
  // For other methods the button and note keep their empty defaults.
  if (!byEmail) return look;
  look.emailButton.icon = "mail-send-symbolic";
  look.emailButton.enabled = facts.connected && facts.emailAvailable;
  // Unavailability outranks a code already sent, so "send again" is never offered on a disabled
  // service. A lost connection disables the button but keeps its label.
  if (!facts.emailAvailable) {
    look.emailButton.label = "E-posta Kodu Kullanılamıyor";
  } else if (facts.emailCodeSent) {
    look.emailButton.label = "E-posta Kodunu Yeniden Gönder";
  } else {
    look.emailButton.label = "E-postama Kod Gönder";
  }
  if (facts.emailAvailable) {
    look.emailNote = facts.maskedEmail.empty()
                         ? "Authenticator uygulamasına erişemiyorsanız e-posta kodunu kullanabilirsiniz."
                         : "Kod " + facts.maskedEmail + " adresine gönderilir.";
  } else if (facts.emailUnavailableReason == "account_email_missing") {
    look.emailNote = "Bu hesapta kayıtlı ve doğrulanmış bir e-posta adresi bulunmuyor.";
  } else if (facts.emailUnavailableReason == "smtp_unavailable") {
    look.emailNote = "Sunucunun e-posta servisi şu anda kullanılamıyor.";
  } else {
    // Any reason other than the two above, including an empty one, ends here.
    look.emailNote = "E-posta seçeneğini kullanmak için VDS sunucusunu güncelleyin.";
  }
  return look;
}

}  // namespace quatrima::auth
