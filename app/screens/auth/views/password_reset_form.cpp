/*
 * Builds every view of the password reset once and afterwards only switches between them. An outer
 * stack holds the form and the completion page; inside the form a second stack holds either the
 * request button or the code step, under a shared header and e-mail entry. Clicks and Enter go out
 * through AuthViewActions and change no view here; what is shown follows from the AuthViewModel
 * that the owner passes to present().
 */
#include "app/screens/auth/views/password_reset_form.h"

#include "app/build_config.h"
#include "app/screens/auth/views/sign_in_form.h"

namespace quatrima {
namespace {

constexpr int kFade = 180;

}  // namespace

// `actions` is kept by reference and used at each click, and `email` stays the caller's, so both
// must outlive the form. code_ is declared before codeField_, which holds a reference to it.
PasswordResetForm::PasswordResetForm(const AuthViewActions& actions, Gtk::Entry& email)
    : actions_(actions), emailField_(email, "E-posta adresi"), codeField_(code_, "6 haneli sıfırlama kodu") {
  set_name("auth-reset-form");
  set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
  set_transition_duration(kFade);
  // The stack takes the height of the page it shows and animates between heights, instead of
  // staying as tall as the tallest page.
  set_vhomogeneous(false);
  set_interpolate_size(true);

  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  back_.set_name("auth-reset-back");
  back_.set_image_from_icon_name("go-previous-symbolic", Gtk::ICON_SIZE_BUTTON);
  back_.set_tooltip_text("Geri");
  setAccessibleName(back_, "Geri");
  back_.set_valign(Gtk::ALIGN_START);
  back_.signal_clicked().connect([this] { actions_.returnToLogin(); });
  auto* titles = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  auto* title = Gtk::make_managed<Gtk::Label>("Şifreyi Sıfırla");
  title->set_xalign(0);
  title->get_style_context()->add_class("q-auth-title");
  auto* from = Gtk::make_managed<Gtk::Label>(std::string("Kod ") + build_config::kSupportEmail +
                                             " adresinden gönderilir.");
  from->set_xalign(0);
  from->set_line_wrap(true);
  from->get_style_context()->add_class("q-auth-subtitle");
  titles->pack_start(*title, false, false);
  titles->pack_start(*from, false, false);
  header->pack_start(back_, false, false);
  header->pack_start(*titles, true, true);
  form_.pack_start(*header, false, false);

  email.signal_activate().connect([this] {
    // The e-mail entry is the caller's, so its Enter key is tied to a view: it asks for a code
    // only while the request view was the last one presented.
    if (shownView_ == auth::ResetView::Request) actions_.requestResetCode();
  });
  form_.pack_start(emailField_, false, false);

  setUpMainButton(request_, "auth-reset-request", "Sıfırlama Kodu Gönder", "mail-send-symbolic",
                  [this] { actions_.requestResetCode(); });
  // As a direct child of the stack, the button would otherwise stretch to the stack's height.
  request_.set_valign(Gtk::ALIGN_START);

  code_.set_name("auth-reset-code");
  code_.set_max_length(6);
  // Only a hint for on-screen keyboards: GTK still accepts other characters, while the length
  // limit above is enforced.
  code_.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
  codeStep_.pack_start(codeField_, false, false);
  newPassword_ = std::make_unique<ui::QuatrimaPasswordField>(
      ui::PasswordFieldOptions{.placeholder = "", .onSubmitted = [this] { actions_.confirmReset(); }});
  newPassword_->set_name("auth-new-password");
  newPasswordField_ = std::make_unique<FormField>(*newPassword_, "Yeni şifre", "En az 8 karakter");
  codeStep_.pack_start(*newPasswordField_, false, false);
  setUpMainButton(confirm_, "auth-reset-confirm", "Şifreyi Yenile", "dialog-password-symbolic",
                  [this] { actions_.confirmReset(); });
  codeStep_.pack_start(confirm_, false, false);
  resend_.set_name("auth-reset-resend");
  resend_.set_label("Kodu Yeniden Gönder");
  resend_.set_halign(Gtk::ALIGN_CENTER);
  resend_.signal_clicked().connect([this] { actions_.requestResetCode(); });
  codeStep_.pack_start(resend_, false, false);

  steps_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
  steps_.set_transition_duration(kFade);
  steps_.set_vhomogeneous(false);
  steps_.set_interpolate_size(true);
  steps_.add(request_, "request");
  steps_.add(codeStep_, "code");
  form_.pack_start(steps_, false, false);

  status_.set_name("auth-reset-status");
  form_.pack_start(status_, false, false);
  auto* privacy = Gtk::make_managed<Gtk::Label>("Güvenlik nedeniyle e-postanın sistemde kayıtlı olup olmadığı açıklanmaz.");
  privacy->set_justify(Gtk::JUSTIFY_CENTER);
  privacy->set_line_wrap(true);
  privacy->get_style_context()->add_class("q-field-note");
  form_.pack_start(*privacy, false, false);

  auto* mark = Gtk::make_managed<Gtk::Image>();
  mark->set_from_icon_name("emblem-ok-symbolic", Gtk::ICON_SIZE_DIALOG);
  mark->set_pixel_size(72);
  mark->get_style_context()->add_class("q-done-mark");
  completed_.pack_start(*mark, false, false);
  auto* doneTitle = Gtk::make_managed<Gtk::Label>("Şifren Yenilendi");
  doneTitle->get_style_context()->add_class("q-auth-title");
  completed_.pack_start(*doneTitle, false, false);
  doneStatus_.set_name("auth-reset-done-status");
  completed_.pack_start(doneStatus_, false, false);
  setUpMainButton(done_, "auth-reset-done", "Giriş Ekranına Dön", "go-next-symbolic",
                  [this] { actions_.returnToLogin(); });
  completed_.pack_start(done_, false, false);
  completed_.set_valign(Gtk::ALIGN_CENTER);

  add(form_, "form");
  add(completed_, "completed");
  // A GTK stack does not switch to a hidden child, so the pages have to be visible before the
  // first present().
  show_all_children();
}

void PasswordResetForm::present(const AuthViewModel& model) {
  // Remembered for the Enter handler of the e-mail entry, which runs between calls.
  shownView_ = model.resetView;
  const bool completed = model.resetView == auth::ResetView::Completed;
  const char* page = completed ? "completed" : "form";
  if (get_visible_child_name() != page) set_visible_child(page);
  const bool withCode = model.resetView == auth::ResetView::Code;
  // Completed selects "request" too, so the form is back at its first step when it is shown again.
  const char* step = withCode ? "code" : "request";
  if (steps_.get_visible_child_name() != step) steps_.set_visible_child(step);
  // The address cannot be edited between sending the code and confirming it; the other two views
  // unlock the entry again.
  setEnabled(emailField_.entry(), !withCode);
  setEnabled(request_, model.connected);
  setEnabled(confirm_, model.connected);
  setEnabled(resend_, model.connected);
  status_.setStatus(model.status, model.statusIsError);
  // The completion view shows the server's confirmation as it is, never as an error.
  doneStatus_.setStatus(model.status, false);
}

}  // namespace quatrima
