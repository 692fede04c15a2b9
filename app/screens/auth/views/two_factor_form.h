// The two-factor sign-in form: a lock and "İki Aşamalı Doğrulama", the description of the
// challenge, the code input (authenticator, recovery or e-mailed code; no length limit),
// "Doğrula", for the e-mail method the e-mail button with its note, "Giriş ekranına dön" and
// the status line.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include "app/screens/auth/views/auth_view_model.h"
#include "app/screens/auth/views/form_field.h"
#include "app/screens/auth/views/status_line.h"

namespace quatrima {

class TwoFactorForm : public Gtk::Box {
 public:
  explicit TwoFactorForm(const AuthViewActions& actions);

  void present(const AuthViewModel& model);

  Gtk::Entry& code() { return code_; }
  Gtk::Label& description() { return description_; }
  Gtk::Button& verifyButton() { return verify_; }
  Gtk::Button& emailButton() { return email_; }
  Gtk::Label& emailNote() { return emailNote_; }
  Gtk::Button& backButton() { return back_; }
  StatusLine& status() { return status_; }
  FormField& codeField() { return codeField_; }

 private:
  const AuthViewActions& actions_;
  Gtk::Label description_;
  Gtk::Entry code_;
  FormField codeField_;
  Gtk::Button verify_;
  Gtk::Button email_;
  Gtk::Label emailNote_;
  Gtk::Button back_;
  StatusLine status_;
};

}  // namespace quatrima
