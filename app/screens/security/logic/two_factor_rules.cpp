/*
 * Turns the client's two-factor facts into the view to show and into the texts of that view. The
 * functions keep no state and change nothing, so they can be called in any order and give the same
 * result for the same facts.
 */
#include "app/screens/security/logic/two_factor_rules.h"

namespace quatrima::security {

// The order decides when several facts hold: enabled with recovery codes still listed gives
// recoveryCodes, so the codes are shown before the enabled view takes over.
TwoFactorView chooseTwoFactorView(const TwoFactorFacts& facts) {
  if (!facts.recoveryCodes.empty()) return TwoFactorView::recoveryCodes;
  if (facts.setupUri && !facts.setupUri->empty()) return TwoFactorView::authenticatorSetup;
  // A purpose of "disable" does not lead here; that code is entered in the enabled view.
  if (!facts.enabled && facts.emailCodePurpose == "enable") return TwoFactorView::emailConfirmation;
  if (facts.enabled) return TwoFactorView::enabled;
  return TwoFactorView::methodChoice;
}

std::string emailMethodText(const TwoFactorFacts& facts) {
  if (!facts.accountEmailAvailable) return "Bu hesapta doğrulanmış e-posta bulunmuyor.";
  return "Kod " + facts.maskedEmail + " adresine gönderilir.";
}

std::string emailCodeSentText(const std::string& maskedEmail) {
  return "6 haneli kod " + maskedEmail + " adresine gönderildi.";
}

EnabledTexts enabledTexts(const TwoFactorFacts& facts) {
  EnabledTexts texts;
  if (facts.method == "email") {
    texts.methodLine = "Etkin yöntem: E-posta kodu (" + facts.maskedEmail + ")";
    texts.codeLabel = "E-posta doğrulama kodu";
    texts.codeMaxLength = kVerificationCodeLength;
    texts.digitsOnly = true;
    texts.sendEmailCodeLabel = facts.emailCodePurpose == "disable" ? "Kapatma Kodunu Yeniden Gönder"
                                                                   : "Kapatma Kodunu E-postama Gönder";
  } else {
    // Every method but "email" lands here. codeMaxLength stays 0 and digitsOnly false, so the
    // field also accepts a recovery code.
    texts.methodLine = "Etkin yöntem: Authenticator uygulaması";
    texts.remainingCodesLine = "Kalan tek kullanımlık kurtarma kodu: " + std::to_string(facts.remainingRecoveryCodes);
    texts.codeLabel = "Authenticator veya kurtarma kodu";
  }
  return texts;
}

std::string recoveryCodesText(const std::vector<std::string>& codes) {
  std::string text;
  for (const auto& code : codes) {
    // Separates codes without a trailing newline: "A1" and "B2" give two lines.
    if (!text.empty()) text += '\n';
    text += code;
  }
  return text;
}

}  // namespace quatrima::security
