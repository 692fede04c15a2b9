/*
 * Decides what one user action leads to by running checks in a fixed order, where the first
 * failure picks the result. Both registration paths share registrationRefusal, and submitStep
 * hands over to requestCodeStep until a code has been requested. The functions only return a
 * decision; the caller has to carry it out.
 */
#include "app/screens/auth/logic/sign_in_steps.h"

#include "app/models/text_units.h"
#include "app/screens/auth/logic/birth_date.h"

namespace quatrima::auth {
namespace {

std::string trimmed(const std::string& text) { return std::string(trimWhitespace(text)); }

// Lengths as the server counts them.
std::size_t lengthOf(const std::string& text) { return utf16Length(text); }

// The checks both registration steps make after the terms: the birth date, then the notice.
std::optional<SignInStep> registrationRefusal(const SignInForm& form, Clock::time_point now, std::string& birthDate) {
  const BirthDateCheck birth = checkBirthDate(form.birthDate, now);
  if (!birth.date) {
    SignInStep step;
    step.action = SignInAction::RefuseBirthDate;
    step.status = birth.refusal;
    return step;
  }
  if (form.readNoticeVersion.empty()) {
    SignInStep step;
    step.action = SignInAction::MarkNoticeMissing;
    return step;
  }
  // Written only when both checks pass, so a refusal leaves the caller's value untouched.
  birthDate = *birth.date;
  return std::nullopt;
}

}  // namespace

SignInStep requestCodeStep(const SignInForm& form, Clock::time_point now) {
  SignInStep step;
  step.username = trimmed(form.username);
  step.email = trimmed(form.email);
  // Lengths are in UTF-16 units, so four emoji outside the basic plane already count as eight.
  if (step.username.empty() || step.email.empty() || lengthOf(form.password) < kMinimumPasswordLength) return step;
  step.clearCode = true;
  if (!form.termsChecked) {
    step.action = SignInAction::ShowTermsError;
    return step;
  }
  if (auto refused = registrationRefusal(form, now, step.birthDate)) {
    // The refusal is a new step, so the request to empty the code input has to be set again.
    refused->clearCode = true;
    return *refused;
  }
  step.action = SignInAction::RequestCode;
  return step;
}

SignInStep submitStep(const SignInForm& form, Clock::time_point now) {
  SignInStep step;
  step.username = trimmed(form.username);
  step.email = trimmed(form.email);
  // Any non-empty password passes here, since login sets no minimum.
  if (step.username.empty() || form.password.empty()) return step;
  if (!form.termsChecked) {
    step.action = SignInAction::ShowTermsError;
    return step;
  }
  if (!form.registerMode) {
    step.action = SignInAction::Login;
    step.password = form.password;
    return step;
  }
  if (step.email.empty()) return step;
  if (auto refused = registrationRefusal(form, now, step.birthDate)) return *refused;
  // The minimum length applies from here: a seven-character password got this far, but
  // requestCodeStep answers it with Nothing.
  if (!form.registrationCodeRequested) return requestCodeStep(form, now);
  step.code = trimmed(form.registrationCode);
  // The password may have been shortened after the code was asked for: the same minimum holds
  // for the account it creates.
  if (lengthOf(step.code) != kCodeLength || lengthOf(form.password) < kMinimumPasswordLength) return SignInStep{};
  step.action = SignInAction::Register;
  step.password = form.password;
  return step;
}

std::optional<std::string> resetRequestFor(const std::string& email) {
  std::string address = trimmed(email);
  if (address.empty()) return std::nullopt;
  return address;
}

std::optional<ResetConfirm> resetConfirmFor(const std::string& email, const std::string& code,
                                            const std::string& newPassword) {
  ResetConfirm confirm{trimmed(email), newPassword, trimmed(code)};
  // The code is measured after trimming, the password exactly as typed, spaces included.
  if (confirm.email.empty() || lengthOf(confirm.code) != kCodeLength ||
      lengthOf(newPassword) < kMinimumPasswordLength) {
    return std::nullopt;
  }
  return confirm;
}

std::optional<std::string> twoFactorCodeFor(const std::string& code) {
  std::string typed = trimmed(code);
  if (typed.empty()) return std::nullopt;
  return typed;
}

}  // namespace quatrima::auth
