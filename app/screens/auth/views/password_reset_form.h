// The password reset form: "Şifreyi Sıfırla" with its back button, the e-mail input, then
// either "Sıfırlama Kodu Gönder" or the code, the new password, "Şifreyi Yenile" and "Kodu
// Yeniden Gönder" (the two views cross-fade), the status line and the privacy note; once the
// server confirmed the new password, the completion view with "Giriş Ekranına Dön".
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>

#include <memory>

#include "app/components/password_field.h"
#include "app/screens/auth/views/auth_view_model.h"
#include "app/screens/auth/views/form_field.h"
#include "app/screens/auth/views/status_line.h"

namespace quatrima {

class PasswordResetForm : public Gtk::Stack {
 public:
  PasswordResetForm(const AuthViewActions& actions, Gtk::Entry& email);

  void present(const AuthViewModel& model);

  Gtk::Entry& email() { return emailField_.entry(); }
  Gtk::Entry& resetCode() { return code_; }
  ui::QuatrimaPasswordField& newPassword() { return *newPassword_; }
  Gtk::Button& backButton() { return back_; }
  Gtk::Button& requestButton() { return request_; }
  Gtk::Button& confirmButton() { return confirm_; }
  Gtk::Button& resendButton() { return resend_; }
  Gtk::Button& doneButton() { return done_; }
  StatusLine& status() { return status_; }
  StatusLine& doneStatus() { return doneStatus_; }

 private:
  const AuthViewActions& actions_;
  auth::ResetView shownView_ = auth::ResetView::Request;
  // The request and code views.
  Gtk::Box form_{Gtk::ORIENTATION_VERTICAL, 14};
  Gtk::Button back_;
  FormField emailField_;
  Gtk::Stack steps_;
  Gtk::Button request_;
  Gtk::Box codeStep_{Gtk::ORIENTATION_VERTICAL, 14};
  Gtk::Entry code_;
  FormField codeField_;
  std::unique_ptr<ui::QuatrimaPasswordField> newPassword_;
  std::unique_ptr<FormField> newPasswordField_;
  Gtk::Button confirm_;
  Gtk::Button resend_;
  StatusLine status_;
  // The completion view.
  Gtk::Box completed_{Gtk::ORIENTATION_VERTICAL, 14};
  StatusLine doneStatus_;
  Gtk::Button done_;
};

}  // namespace quatrima
