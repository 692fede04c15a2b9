// Which view the two-factor tab shows and what its texts say, from the client's two-factor
// fields alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quatrima::security {

enum class TwoFactorView { methodChoice, authenticatorSetup, emailConfirmation, enabled, recoveryCodes };

struct TwoFactorFacts {
  bool enabled = false;
  std::string method = "none";
  bool accountEmailAvailable = false;
  std::string maskedEmail;
  std::string emailCodePurpose;
  std::int64_t remainingRecoveryCodes = 0;
  std::optional<std::string> setupSecret;
  std::optional<std::string> setupUri;
  std::vector<std::string> recoveryCodes;

  bool operator==(const TwoFactorFacts&) const = default;
};

// The first rule that applies: codes to show, a setup running, an e-mail code sent to enable,
// enabled, else the choice of a method.
TwoFactorView chooseTwoFactorView(const TwoFactorFacts& facts);

// The "E-posta Kodu" card's text and whether its "Seç" is enabled.
std::string emailMethodText(const TwoFactorFacts& facts);
// "6 haneli kod … adresine gönderildi." of the e-mail confirmation view.
std::string emailCodeSentText(const std::string& maskedEmail);

// The enabled view.
struct EnabledTexts {
  std::string methodLine;
  std::optional<std::string> remainingCodesLine;  // not for the e-mail method
  std::string codeLabel;
  int codeMaxLength = 0;  // 0: no limit (a recovery code is longer than six)
  bool digitsOnly = false;
  std::optional<std::string> sendEmailCodeLabel;  // the e-mail method only

  bool operator==(const EnabledTexts&) const = default;
};

EnabledTexts enabledTexts(const TwoFactorFacts& facts);

// What "Kodları Kopyala" puts on the clipboard.
std::string recoveryCodesText(const std::vector<std::string>& codes);

inline constexpr int kVerificationCodeLength = 6;

}  // namespace quatrima::security
