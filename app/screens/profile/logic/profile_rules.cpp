/*
 * Holds the profile dialog's decisions as pure functions of the width, the page and the typed
 * fields. The validity checks feed both the error texts and saveStep, so what a page complains
 * about and what it refuses to send stay in agreement. The error functions take a submitted flag,
 * which holds back complaints about empty password fields until a save has been tried.
 */
#include "app/screens/profile/logic/profile_rules.h"

#include <iterator>

#include "app/models/text_units.h"

namespace quatrima::profile {

// The bound is exclusive: 599 gives the full page, 600 does not.
bool profilePageForm(int width) { return width < kProfilePageFormWidth; }

ProfilePage openingProfilePage(int width) { return profilePageForm(width) ? ProfilePage::menu : ProfilePage::profile; }

const char* profilePageTitle(ProfilePage page) {
  switch (page) {
    case ProfilePage::menu: return "Profil";
    case ProfilePage::username: return "Kullanıcı Adı Değiştir";
    case ProfilePage::password: return "Şifre Değiştir";
    case ProfilePage::profile: break;
  }
  return "Profil Ayarları";
}

const char* profileSaveLabel(ProfilePage page) { return page == ProfilePage::profile ? "Kaydet" : "Değiştir"; }

bool usernameValid(std::string_view text) {
  // Trimmed before measuring, so " ab " counts as 2 and is refused. What is sent is not trimmed
  // here.
  const std::string_view trimmed = trimWhitespace(text);
  // These are bytes, which equal characters for any name that passes, since the loop below refuses
  // every non-ASCII byte.
  if (trimmed.size() < 3 || trimmed.size() > 24) return false;
  for (const char c : trimmed) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '_' && c != '.') return false;
  }
  return true;
}

bool newPasswordValid(std::string_view password) {
  // Characters outside the Basic Multilingual Plane, such as most emoji, count as two units, so
  // four of them reach the minimum of 8.
  const std::size_t units = utf16Length(password);
  return units >= kMinPasswordUnits && units <= kMaxPasswordUnits;
}

bool passwordMatches(std::string_view password, std::string_view again) { return password == again; }

UsernamePageErrors usernamePageErrors(std::string_view username, std::string_view currentPassword, bool submitted) {
  UsernamePageErrors errors;
  if (!usernameValid(username)) errors.username = "Kullanıcı adı uygun değil.";
  if (submitted && currentPassword.empty()) errors.currentPassword = "Mevcut şifre gerekli.";
  return errors;
}

PasswordPageErrors passwordPageErrors(std::string_view current, std::string_view newPassword, std::string_view again,
                                      bool submitted) {
  PasswordPageErrors errors;
  if (submitted && current.empty()) errors.currentPassword = "Mevcut şifre gerekli.";
  // An empty field is reported only after a save, but a typed password of unfit length at once.
  if (submitted && newPassword.empty()) {
    errors.newPassword = "Yeni şifre gerekli.";
  } else if (!newPassword.empty() && !newPasswordValid(newPassword)) {
    errors.newPassword = "Şifre en az 8 karakter olmalı.";
  }
  if (submitted && again.empty()) {
    errors.again = "Yeni şifre tekrar gerekli.";
  } else if (!again.empty() && !passwordMatches(newPassword, again)) {
    errors.again = "Şifreler eşleşmiyor.";
  }
  return errors;
}

// Sends exactly when the page's error function, called with submitted true, would return no error.
// A change to one side's conditions has to be made on the other too. An empty repeat needs no test
// of its own, because it cannot match a valid new password.
SaveStep saveStep(ProfilePage page, const ProfileFields& fields) {
  switch (page) {
    case ProfilePage::username:
      return usernameValid(fields.username) && !fields.usernamePassword.empty() ? SaveStep::sendUsername
                                                                                : SaveStep::showErrors;
    case ProfilePage::password:
      return !fields.passwordCurrent.empty() && newPasswordValid(fields.newPassword) &&
                     passwordMatches(fields.newPassword, fields.newPasswordAgain)
                 ? SaveStep::sendPassword
                 : SaveStep::showErrors;
    // The menu has no fields to check, so it shares the profile page's step.
    case ProfilePage::menu:
    case ProfilePage::profile: break;
  }
  return SaveStep::sendProfile;
}

int presenceIndex(std::string_view presence) {
  // The position in kPresenceOptions is the result, so "dnd" gives 2; the comparison is
  // case-sensitive.
  for (std::size_t i = 0; i < std::size(kPresenceOptions); ++i) {
    if (presence == kPresenceOptions[i].value) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace quatrima::profile
