// What the sign-in screen's forms show for a state: which of the three forms, the stage of the
// sign-in and registration form and its submit button, the status line's colouring, the reset
// form's view and the two-factor form's texts and e-mail choice.
#pragma once

#include <string>
#include <string_view>

namespace quatrima::auth {

enum class AuthForm { SignIn, PasswordReset, TwoFactor };

// The two-factor challenge first, then the reset form, then sign-in and registration.
AuthForm authFormFor(bool twoFactorRequired, bool passwordResetMode);

enum class SignInStage { Login, RegisterBeforeCode, RegisterWithCode };

SignInStage signInStageFor(bool registerMode, bool registrationCodeRequested);

struct ButtonLook {
  std::string label;
  std::string icon;  // a symbolic icon name
  bool enabled = false;
  bool operator==(const ButtonLook&) const = default;
};

// The submit button: enabled while connected with the terms ticked and, to register, the
// privacy notice read.
ButtonLook submitButtonFor(SignInStage stage, bool connected, bool termsChecked, bool noticeRead);

// The status line counts as an error when its text, lower-cased without the locale, holds
// "yasak", "ban", "geçersiz", "yanlış", "başarısız" or "ulaşılamıyor" (dotted and dotless "i"
// taken as one letter).
bool isErrorStatus(std::string_view status);

enum class ResetView { Request, Code, Completed };

ResetView resetViewFor(bool passwordResetRequested, bool passwordResetCompleted);

// The two-factor challenge as the form shows it.
struct TwoFactorFacts {
  std::string method;  // "email" or anything else (the authenticator)
  bool emailAvailable = false;
  std::string emailUnavailableReason;
  std::string maskedEmail;
  bool emailCodeSent = false;
  bool connected = false;
};

struct TwoFactorLook {
  std::string description;
  std::string codeLabel;
  bool emailButtonShown = false;  // only for the e-mail method
  ButtonLook emailButton;
  std::string emailNote;
  bool operator==(const TwoFactorLook&) const = default;
};

TwoFactorLook twoFactorLookFor(const TwoFactorFacts& facts);

}  // namespace quatrima::auth
