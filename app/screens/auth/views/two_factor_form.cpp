/*
 * Builds the second step of signing in once, then lets present() fill in what depends on the
 * challenge: the description, the code label, the e-mail button and the status. Button presses and
 * Enter go out through actions_, which is held by reference and must outlive the form. The
 * setShown() and setEnabled() helpers come from the sign-in form.
 */
#include "app/screens/auth/views/two_factor_form.h"

#include <gtkmm/image.h>

#include "app/screens/auth/views/sign_in_form.h"

namespace quatrima {

// code_ is declared before codeField_, which wraps it, so the entry exists first and is destroyed
// last.
TwoFactorForm::TwoFactorForm(const AuthViewActions& actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 14), actions_(actions), codeField_(code_, "Authenticator veya kurtarma kodu") {
  set_name("auth-two-factor-form");
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  header->set_halign(Gtk::ALIGN_CENTER);
  auto* lock = Gtk::make_managed<Gtk::Image>();
  lock->set_from_icon_name("channel-secure-symbolic", Gtk::ICON_SIZE_DIALOG);
  lock->set_pixel_size(28);
  lock->get_style_context()->add_class("q-two-factor-icon");
  auto* title = Gtk::make_managed<Gtk::Label>("İki Aşamalı Doğrulama");
  title->get_style_context()->add_class("q-auth-title");
  header->pack_start(*lock, false, false);
  header->pack_start(*title, false, false);
  pack_start(*header, false, false);

  description_.set_name("auth-two-factor-description");
  description_.set_justify(Gtk::JUSTIFY_CENTER);
  description_.set_line_wrap(true);
  // Limits the natural width, so a long description wraps instead of widening the form.
  description_.set_max_width_chars(56);
  description_.get_style_context()->add_class("q-auth-subtitle");
  pack_start(description_, false, false);

  code_.set_name("auth-two-factor-code");
  code_.set_icon_from_icon_name("dialog-password-symbolic", Gtk::ENTRY_ICON_PRIMARY);
  // Recovery codes are longer than six characters and written in capitals; no spelling help.
  code_.set_input_purpose(Gtk::INPUT_PURPOSE_FREE_FORM);
  // Both are hints to the input method: the entry does not turn typed letters into capitals
  // itself.
  code_.set_input_hints(Gtk::INPUT_HINT_UPPERCASE_CHARS | Gtk::INPUT_HINT_NO_SPELLCHECK);
  code_.signal_activate().connect([this] { actions_.submitTwoFactor(); });
  pack_start(codeField_, false, false);

  setUpMainButton(verify_, "auth-two-factor-verify", "Doğrula", "security-high-symbolic",
                  [this] { actions_.submitTwoFactor(); });
  pack_start(verify_, false, false);

  email_.set_name("auth-two-factor-email");
  email_.get_style_context()->add_class("q-outlined");
  // Hidden until present() finds that the challenge offers a code by e-mail; the note below starts
  // hidden for the same reason.
  email_.set_no_show_all(true);
  email_.signal_clicked().connect([this] { actions_.requestTwoFactorEmail(); });
  pack_start(email_, false, false);
  emailNote_.set_name("auth-two-factor-email-note");
  emailNote_.set_justify(Gtk::JUSTIFY_CENTER);
  emailNote_.set_line_wrap(true);
  emailNote_.get_style_context()->add_class("q-field-note");
  emailNote_.set_no_show_all(true);
  pack_start(emailNote_, false, false);

  setButtonLook(back_, "Giriş ekranına dön", "go-previous-symbolic");
  back_.set_name("auth-two-factor-back");
  back_.set_halign(Gtk::ALIGN_CENTER);
  back_.signal_clicked().connect([this] { actions_.cancelTwoFactor(); });
  pack_start(back_, false, false);

  status_.set_name("auth-two-factor-status");
  pack_start(status_, false, false);
  show_all_children();
}

// Never touches the text of code_, so a half-typed code survives every update of the model.
void TwoFactorForm::present(const AuthViewModel& model) {
  const auth::TwoFactorLook& look = model.twoFactor;
  if (description_.get_text() != look.description) description_.set_text(look.description);
  codeField_.setLabel(look.codeLabel);
  // Depends on the connection alone, not on whether a code has been typed.
  setEnabled(verify_, model.connected);
  // One flag governs the button and its note, so they appear and disappear together.
  setShown(email_, look.emailButtonShown);
  setShown(emailNote_, look.emailButtonShown);
  // While hidden, both keep their last label and text; they are brought up to date in the same
  // call that shows them again.
  if (look.emailButtonShown) {
    setButtonLook(email_, look.emailButton.label, look.emailButton.icon);
    setEnabled(email_, look.emailButton.enabled);
    if (emailNote_.get_text() != look.emailNote) emailNote_.set_text(look.emailNote);
  }
  // Reads the same two status fields of the model as the sign-in form, so either form can show the
  // current status.
  status_.setStatus(model.status, model.statusIsError);
}

}  // namespace quatrima
