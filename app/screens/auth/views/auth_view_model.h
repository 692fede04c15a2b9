// What the sign-in screen's view shows, what it reports, and what the user typed: plain values
// and callbacks between the view and its binding.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/screens/auth/logic/auth_forms.h"

namespace quatrima {

struct AuthViewModel {
  auth::AuthForm form = auth::AuthForm::SignIn;
  bool connected = false;
  std::string status;
  bool statusIsError = false;
  // Sign-in and registration.
  auth::SignInStage stage = auth::SignInStage::Login;
  bool termsChecked = false;
  std::optional<std::string> termsError;
  bool noticeRead = false;
  bool noticeMissing = false;
  auth::ButtonLook submit;
  std::optional<std::string> recoveryCode;
  // Password reset.
  auth::ResetView resetView = auth::ResetView::Request;
  // Two-factor sign-in.
  auth::TwoFactorLook twoFactor;

  bool operator==(const AuthViewModel&) const = default;
};

struct AuthViewActions {
  std::function<void(bool registerMode)> chooseMode;
  std::function<void()> submit;               // the submit button, Enter in the password or code
  std::function<void()> resendRegistrationCode;
  std::function<void()> forgotPassword;
  std::function<void(bool ticked)> toggleTerms;
  std::function<void()> openTerms;
  std::function<void(bool ticked)> toggleNotice;
  std::function<void()> openNotice;
  std::function<void()> requestResetCode;
  std::function<void()> confirmReset;
  std::function<void()> returnToLogin;
  std::function<void()> submitTwoFactor;
  std::function<void()> requestTwoFactorEmail;
  std::function<void()> cancelTwoFactor;
};

// The texts of the screen's inputs as they stand. The e-mail is one input shared by the
// registration and the reset form.
struct AuthTyped {
  std::string username;
  std::string email;
  std::string password;
  std::string registrationCode;
  std::string birthDate;
  std::string resetCode;
  std::string newPassword;
  std::string twoFactorCode;
};

}  // namespace quatrima
