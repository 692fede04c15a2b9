/*
 * Builds the form's widgets once in the constructor, then only adjusts them: present() reads the
 * view model and shows, hides, locks or relabels the parts for the current stage. What the user
 * does goes the other way, through the callbacks in actions_. That object and the e-mail entry
 * belong to the caller and are held by reference, so both must outlive the form. Parts that depend
 * on the stage start hidden, so present() has to run once before the form is complete.
 */
#include "app/screens/auth/views/sign_in_form.h"

#include "app/build_config.h"

namespace quatrima {

// Compares with the widget's own visible flag, not with whether it can be seen on screen, so it
// also works while a parent is still hidden.
void setShown(Gtk::Widget& widget, bool shown) {
  if (widget.get_visible() != shown) widget.set_visible(shown);
}

// get_sensitive() is likewise the widget's own flag: a disabled parent does not change the
// comparison.
void setEnabled(Gtk::Widget& widget, bool enabled) {
  if (widget.get_sensitive() != enabled) widget.set_sensitive(enabled);
}

// username_ and code_ are declared before the fields that wrap them, so they exist when those
// fields take them and are destroyed after them. Keep that order in the header.
SignInForm::SignInForm(const AuthViewActions& actions, Gtk::Entry& email)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 14), actions_(actions),
      usernameField_(username_, "Kullanıcı adı"),
      emailField_(email, "E-posta adresi", "Şifre sıfırlama kodları bu adrese gönderilir"),
      codeField_(code_, "6 haneli e-posta doğrulama kodu",
                 std::string("Kod ") + build_config::kSupportEmail + " adresinden gönderildi") {
  set_name("auth-sign-in-form");
  title_.set_text("Hesap");
  title_.set_xalign(0);
  title_.get_style_context()->add_class("q-auth-title");
  pack_start(title_, false, false);

  // Index 0 is sign-in and 1 is registration; chooseMode() gets true for registration. present()
  // uses the same numbering.
  mode_ = std::make_unique<ui::QuatrimaSegmentedSwitch>(
      std::vector<ui::QuatrimaTab>{{"Giriş", "system-log-out-symbolic"}, {"Kayıt", "contact-new-symbolic"}}, 0,
      [this](int index) { actions_.chooseMode(index == 1); }, 46, std::vector<ui::Argb>{});
  pack_start(*mode_, false, false);

  username_.set_name("auth-username");
  username_.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK);
  pack_start(usernameField_, false, false);

  email.set_input_purpose(Gtk::INPUT_PURPOSE_EMAIL);
  email.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK);
  // Keeps show_all_children() below from showing this part, so it stays hidden until present()
  // asks for it. The other set_no_show_all calls here serve the same end.
  emailField_.set_no_show_all(true);
  pack_start(emailField_, false, false);
  birthDate_.set_no_show_all(true);
  pack_start(birthDate_, false, false);

  password_ = std::make_unique<ui::QuatrimaPasswordField>(
      ui::PasswordFieldOptions{.placeholder = "", .onSubmitted = [this] { actions_.submit(); }});
  password_->set_name("auth-password");
  passwordField_ = std::make_unique<FormField>(*password_, "Şifre", "En az 8 karakter");
  pack_start(*passwordField_, false, false);

  code_.set_name("auth-registration-code");
  // The limit matches the six digits in the field's label. The digits purpose is only a hint to
  // input methods, so letters can still be typed.
  code_.set_max_length(6);
  code_.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
  code_.signal_activate().connect([this] { actions_.submit(); });
  codeField_.set_no_show_all(true);
  pack_start(codeField_, false, false);

  // Each consent box reports two separate things: a changed tick, and a request to read the text.
  // The form passes both on and keeps no tick state of its own.
  notice_ = std::make_unique<ConsentBox>(
      ConsentBoxTexts{"", "Aydınlatma Metni ve KVKK Politikası", "’nı okudum.",
                      "Aydınlatma Metni ve KVKK Politikası’nı görüntüle"},
      [this](bool ticked) { actions_.toggleNotice(ticked); }, [this] { actions_.openNotice(); });
  notice_->set_name("auth-notice-box");
  notice_->set_no_show_all(true);
  pack_start(*notice_, false, false);
  terms_ = std::make_unique<ConsentBox>(
      ConsentBoxTexts{"Kullanım Koşulları’nı ", "okudum ve kabul ediyorum", ".", "Koşulları görüntüle"},
      [this](bool ticked) { actions_.toggleTerms(ticked); }, [this] { actions_.openTerms(); });
  terms_->set_name("auth-terms-box");
  pack_start(*terms_, false, false);

  // Its label and icon follow the stage.
  setUpMainButton(submit_, "auth-submit", "", "", [this] { actions_.submit(); });
  pack_start(submit_, false, false);

  resend_.set_name("auth-resend-code");
  resend_.set_label("Kodu Yeniden Gönder");
  resend_.set_halign(Gtk::ALIGN_CENTER);
  resend_.set_no_show_all(true);
  resend_.signal_clicked().connect([this] { actions_.resendRegistrationCode(); });
  pack_start(resend_, false, false);

  forgot_.set_name("auth-forgot-password");
  setButtonLook(forgot_, "Şifremi Unuttum", "view-refresh-symbolic");
  forgot_.set_halign(Gtk::ALIGN_CENTER);
  forgot_.set_no_show_all(true);
  forgot_.signal_clicked().connect([this] { actions_.forgotPassword(); });
  pack_start(forgot_, false, false);

  termsError_.set_name("auth-terms-error");
  termsError_.set_justify(Gtk::JUSTIFY_CENTER);
  termsError_.set_line_wrap(true);
  termsError_.get_style_context()->add_class("q-terms-error");
  termsError_.set_no_show_all(true);
  pack_start(termsError_, false, false);

  status_.set_name("auth-status");
  pack_start(status_, false, false);

  recovery_.set_name("auth-recovery-code");
  recovery_.set_selectable(true);
  recovery_.set_line_wrap(true);
  recovery_.set_justify(Gtk::JUSTIFY_CENTER);
  recovery_.get_style_context()->add_class("q-recovery-code");
  recovery_.set_no_show_all(true);
  pack_start(recovery_, false, false);
  show_all_children();
  // Shown and hidden as a whole by the stage: their insides are ready to show.
  for (Gtk::Container* part : std::initializer_list<Gtk::Container*>{&emailField_, &birthDate_, &codeField_, notice_.get()}) {
    // show_all_children() ignores the container's own no-show-all flag, so the insides become
    // visible while the container stays hidden. Later one setShown() on the container reveals
    // everything.
    part->show_all_children();
  }
}

// May be called as often as the model changes. While the code is awaited, for example, the e-mail
// and birth date are shown but locked, the code field and resend button appear, and the forgotten
// password button is hidden.
void SignInForm::present(const AuthViewModel& model) {
  // Every stage except Login counts as registering, including the one that waits for the code.
  const bool registering = model.stage != auth::SignInStage::Login;
  const bool withCode = model.stage == auth::SignInStage::RegisterWithCode;
  if (mode_->selectedIndex() != (registering ? 1 : 0)) mode_->setSelectedIndex(registering ? 1 : 0);

  // The details the code was requested for are locked while it is awaited; the password field is
  // not touched here.
  setEnabled(username_, !withCode);
  setShown(emailField_, registering);
  setEnabled(emailField_.entry(), !withCode);
  setShown(birthDate_, registering);
  birthDate_.setEnabled(!withCode);
  // Has to come before the focus change at the end, since a hidden entry cannot take the focus.
  setShown(codeField_, withCode);
  setShown(*notice_, registering);
  notice_->setTicked(model.noticeRead);
  notice_->setInvalid(model.noticeMissing);
  terms_->setTicked(model.termsChecked);
  terms_->setInvalid(model.termsError.has_value());

  setButtonLook(submit_, model.submit.label, model.submit.icon);
  setEnabled(submit_, model.submit.enabled);
  setShown(resend_, withCode);
  // These two buttons depend on the connection alone, while the model decides separately whether
  // submit is enabled.
  setEnabled(resend_, model.connected);
  setShown(forgot_, !registering);
  setEnabled(forgot_, model.connected);

  // Without an error the old text stays in the label, which is then hidden. The same optional also
  // marks the terms box invalid above.
  if (model.termsError) {
    if (termsError_.get_text() != *model.termsError) termsError_.set_text(*model.termsError);
  }
  setShown(termsError_, model.termsError.has_value());
  status_.setStatus(model.status, model.statusIsError);
  if (model.recoveryCode) {
    const std::string line = "Kurtarma kodun: " + *model.recoveryCode;
    // Compares the whole line, prefix included, so an unchanged code leaves the label and any
    // selection the user made in it alone.
    if (recovery_.get_text() != line) recovery_.set_text(line);
  }
  setShown(recovery_, model.recoveryCode.has_value());

  // The code input takes the focus when it appears.
  if (withCode && shownStage_ && *shownStage_ != auth::SignInStage::RegisterWithCode) code_.grab_focus();
  // Must follow the focus test, which needs the previous stage. It is empty before the first
  // present(), so a form that opens at the code stage does not grab the focus, and neither does a
  // repeated present() at that stage.
  shownStage_ = model.stage;
}

}  // namespace quatrima
