// What the sign-in screen's actions do with what was typed, decided without the widgets or the
// client: submitting the sign-in or registration form, asking for the registration code,
// asking for a reset code, setting the new password and sending a two-factor code. Incomplete
// input ends a step with nothing sent and nothing shown.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace quatrima::auth {

inline constexpr const char* kTermsRequired = "Devam etmek için Kullanım Koşulları’nı kabul edin.";
inline constexpr std::size_t kMinimumPasswordLength = 8;
inline constexpr std::size_t kCodeLength = 6;

// The sign-in form as it stands when the user acts.
struct SignInForm {
  bool registerMode = false;
  bool registrationCodeRequested = false;
  bool termsChecked = false;
  std::string readNoticeVersion;  // "" until the notice page answered "Okudum"
  std::string username;
  std::string email;
  std::string password;
  std::string registrationCode;
  std::string birthDate;
};

enum class SignInAction {
  Nothing,           // incomplete input: nothing sent, nothing shown
  ShowTermsError,    // kTermsRequired under the terms box, its border red
  MarkNoticeMissing, // the privacy box's border red
  RefuseBirthDate,   // `status` on the status line
  Login,
  RequestCode,
  Register,
};

struct SignInStep {
  SignInAction action = SignInAction::Nothing;
  std::string status;        // RefuseBirthDate
  bool clearCode = false;    // the registration code input is emptied first
  // What the command sends: the user name and e-mail trimmed, the password as typed, the
  // code trimmed, the birth date as "YYYY-MM-DD".
  std::string username;
  std::string email;
  std::string password;
  std::string code;
  std::string birthDate;
};

using Clock = std::chrono::system_clock;

// The submit button, and Enter in the password or code input.
SignInStep submitStep(const SignInForm& form, Clock::time_point now);
// "Doğrulama Kodu Gönder" through submit, and "Kodu Yeniden Gönder".
SignInStep requestCodeStep(const SignInForm& form, Clock::time_point now);

// The reset form: the trimmed e-mail to ask a code for, or nothing.
std::optional<std::string> resetRequestFor(const std::string& email);

struct ResetConfirm {
  std::string email;
  std::string newPassword;
  std::string code;
};
// Only with an e-mail, a code of exactly six characters and a new password of at least eight.
std::optional<ResetConfirm> resetConfirmFor(const std::string& email, const std::string& code,
                                            const std::string& newPassword);

// The trimmed two-factor or recovery code, or nothing when only spaces were typed.
std::optional<std::string> twoFactorCodeFor(const std::string& code);

}  // namespace quatrima::auth
