// The sign-in and registration form: "Hesap", the "Giriş" / "Kayıt" switch, the inputs of the
// current stage, the privacy and terms boxes, the submit button, "Kodu Yeniden Gönder" or
// "Şifremi Unuttum", the terms error, the status line and the recovery code. Its widgets stay
// for the screen's life, so what the user typed survives every change of what it shows.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <memory>

#include "app/components/password_field.h"
#include "app/components/segmented_switch.h"
#include "app/screens/auth/views/auth_view_model.h"
#include "app/screens/auth/views/birth_date_field.h"
#include "app/screens/auth/views/consent_box.h"
#include "app/screens/auth/views/form_field.h"
#include "app/screens/auth/views/status_line.h"

namespace quatrima {

class SignInForm : public Gtk::Box {
 public:
  SignInForm(const AuthViewActions& actions, Gtk::Entry& email);

  void present(const AuthViewModel& model);

  Gtk::Entry& username() { return username_; }
  ui::QuatrimaPasswordField& password() { return *password_; }
  Gtk::Entry& registrationCode() { return code_; }
  Gtk::Entry& birthDate() { return birthDate_.entry(); }
  BirthDateField& birthDateField() { return birthDate_; }
  ui::QuatrimaSegmentedSwitch& modeSwitch() { return *mode_; }
  ConsentBox& termsBox() { return *terms_; }
  ConsentBox& noticeBox() { return *notice_; }
  Gtk::Button& submitButton() { return submit_; }
  Gtk::Button& resendButton() { return resend_; }
  Gtk::Button& forgotButton() { return forgot_; }
  Gtk::Label& termsError() { return termsError_; }
  StatusLine& status() { return status_; }
  Gtk::Label& recoveryCode() { return recovery_; }

 private:
  const AuthViewActions& actions_;
  std::optional<auth::SignInStage> shownStage_;
  Gtk::Label title_;
  std::unique_ptr<ui::QuatrimaSegmentedSwitch> mode_;
  Gtk::Entry username_;
  FormField usernameField_;
  FormField emailField_;
  BirthDateField birthDate_;
  std::unique_ptr<ui::QuatrimaPasswordField> password_;
  std::unique_ptr<FormField> passwordField_;
  Gtk::Entry code_;
  FormField codeField_;
  std::unique_ptr<ConsentBox> notice_;
  std::unique_ptr<ConsentBox> terms_;
  Gtk::Button submit_;
  Gtk::Button resend_;
  Gtk::Button forgot_;
  Gtk::Label termsError_;
  StatusLine status_;
  Gtk::Label recovery_;
};

// Shows or hides `widget` only when that changes.
void setShown(Gtk::Widget& widget, bool shown);
void setEnabled(Gtk::Widget& widget, bool enabled);

}  // namespace quatrima
