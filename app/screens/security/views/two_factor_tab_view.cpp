/*
 * Builds the five pages of the two-factor tab once, in the constructor, and from then on show()
 * refills their texts and picks the visible one. Clicks only call the matching action with what is
 * typed at that moment; the page changes when the owner calls show() with new facts. Both password
 * fields write into passwordBuffer_ and the three code fields into codeBuffer_, so a page without
 * a password field can still send the password typed earlier.
 */
#include "app/screens/security/views/two_factor_tab_view.h"

#include <glibmm/markup.h>
#include <gtkmm/image.h>

#include "app/screens/security/views/security_styles.h"

namespace quatrima::security {
namespace {

// These names are the keys under which the build methods add their pages through page(); a name
// changed on one side only leaves show() unable to find the page.
const char* pageName(TwoFactorView view) {
  switch (view) {
    case TwoFactorView::methodChoice: return "choice";
    case TwoFactorView::authenticatorSetup: return "setup";
    case TwoFactorView::emailConfirmation: return "email";
    case TwoFactorView::enabled: return "enabled";
    case TwoFactorView::recoveryCodes: return "codes";
  }
  // Reached only by a value outside the listed cases; it falls back to the method choice.
  return "choice";
}

// The one-character maximum width keeps a long text from asking for its full length as natural
// width; the label takes the width its parent gives it and wraps there. The result is a managed
// widget, so the caller must pack it into a container, which then owns it.
Gtk::Label& label(const std::string& text, const char* cssClass = nullptr, bool wrap = true) {
  auto* made = Gtk::make_managed<Gtk::Label>(text);
  made->set_xalign(0);
  made->set_line_wrap(wrap);
  made->set_max_width_chars(1);
  if (cssClass != nullptr) made->get_style_context()->add_class(cssClass);
  return *made;
}

// The pixel size takes precedence over ICON_SIZE_DIALOG, and a caller may set another one
// afterwards, as buildEnabled() does.
Gtk::Image& bigIcon(const char* name, const char* cssClass) {
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name(name, Gtk::ICON_SIZE_DIALOG);
  icon->set_pixel_size(52);
  icon->get_style_context()->add_class(cssClass);
  return *icon;
}

// The digits purpose is only a hint to input methods and on-screen keyboards and does not refuse
// letters. The length limit belongs to the shared buffer and is set in show().
void codeField(Gtk::Entry& entry, const std::string& placeholder, const Glib::RefPtr<Gtk::EntryBuffer>& buffer) {
  entry.set_buffer(buffer);
  entry.set_placeholder_text(placeholder);
  entry.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
}

Gtk::Button& button(const std::string& text, const char* cssClass, std::function<void()> onClick) {
  auto* made = Gtk::make_managed<Gtk::Button>(text);
  if (cssClass != nullptr) made->get_style_context()->add_class(cssClass);
  made->signal_clicked().connect(std::move(onClick));
  return *made;
}

Gtk::Box& row(std::initializer_list<Gtk::Widget*> children, Gtk::Align align = Gtk::ALIGN_END) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  box->set_halign(align);
  for (Gtk::Widget* child : children) box->pack_start(*child, false, false);
  return *box;
}

}  // namespace

// The order matters: the pages must exist and be visible before show(), because a Gtk::Stack does
// not switch to a hidden child. The first show() gets the default facts, so the tab has a valid
// page before the owner supplies any. Note that show(const TwoFactorFacts&) hides the
// Gtk::Widget::show() without arguments for callers holding this type.
TwoFactorTabView::TwoFactorTabView(TwoFactorActions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      actions_(std::move(actions)),
      choicePassword_({.placeholder = "Mevcut şifreniz"}),
      enabledPassword_({.placeholder = "Mevcut şifreniz"}) {
  installSecurityStyles();
  set_name("two-factor-tab");
  stack_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
  // Lets the stack ask for the size of the visible page instead of that of the largest one.
  stack_.set_homogeneous(false);
  stack_.set_vhomogeneous(false);
  pack_start(stack_, true, true);
  buildChoice();
  buildSetup();
  buildEmail();
  buildEnabled();
  buildCodes();
  show_all_children();
  show(facts_);
}

Gtk::Box& TwoFactorTabView::page(const char* name) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  box->set_border_width(6);
  stack_.add(*box, name);
  return *box;
}

void TwoFactorTabView::buildChoice() {
  Gtk::Box& box = page("choice");
  box.pack_start(bigIcon("phone-symbolic", "q-sec-cyan"), false, false);
  box.pack_start(label("Hesabınızı İkinci Bir Katmanla Koruyun", "q-sec-heading"), false, false);
  box.pack_start(label("Yalnızca bir yöntem seçebilirsiniz. Yeni girişlerde seçtiğiniz yöntemle doğrulama istenir.",
                       "q-sec-grey"),
                 false, false);
  // enabledPassword_ gets the same buffer in buildEnabled(), so either field shows what was typed
  // in the other.
  choicePassword_.set_buffer(passwordBuffer_);
  choicePassword_.set_icon_from_icon_name("system-lock-screen-symbolic", Gtk::ENTRY_ICON_PRIMARY);
  box.pack_start(choicePassword_, false, false);

  // Puts a title and text on the left and the button on the right. Both widgets come from the
  // caller because the e-mail card uses members that show() updates, while the authenticator card
  // never changes.
  const auto card = [&](const std::string& title, Gtk::Label& text, Gtk::Button& choose) {
    auto* frame = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    frame->get_style_context()->add_class("q-sec-card");
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    texts->pack_start(label(title, "q-option-title"), false, false);
    texts->pack_start(text, false, false);
    frame->pack_start(*texts, true, true);
    choose.set_valign(Gtk::ALIGN_CENTER);
    frame->pack_start(choose, false, false);
    box.pack_start(*frame, false, false);
  };
  // The password is read at the click, not when the page is built. Each action is tested first
  // because calling an empty std::function throws.
  auto& chooseAuthenticator = button("Seç", "q-filled", [this] {
    if (actions_.chooseAuthenticator) actions_.chooseAuthenticator(password());
  });
  chooseAuthenticator.set_name("two-factor-choose-authenticator");
  card("Authenticator Uygulaması", label("Google veya Microsoft Authenticator gibi bir uygulama kullanır.", "q-sec-grey"),
       chooseAuthenticator);
  emailCardText_.set_xalign(0);
  emailCardText_.set_line_wrap(true);
  emailCardText_.set_max_width_chars(1);
  emailCardText_.get_style_context()->add_class("q-sec-grey");
  chooseEmail_.set_label("Seç");
  chooseEmail_.set_name("two-factor-choose-email");
  chooseEmail_.get_style_context()->add_class("q-filled");
  chooseEmail_.signal_clicked().connect([this] {
    if (actions_.chooseEmail) actions_.chooseEmail(password());
  });
  card("E-posta Kodu", emailCardText_, chooseEmail_);
}

void TwoFactorTabView::buildSetup() {
  Gtk::Box& box = page("setup");
  box.pack_start(label("Authenticator Uygulamasını Bağla", "q-sec-heading"), false, false);
  box.pack_start(
      label("Google Authenticator, Microsoft Authenticator veya uyumlu bir uygulamayla QR kodunu tarayın.", "q-sec-grey"),
      false, false);
  qr_.set_name("two-factor-qr");
  box.pack_start(qr_, false, false);
  auto& hint = label("QR taranamıyorsa gizli anahtar:", "q-sec-grey");
  hint.set_xalign(0.5);
  box.pack_start(hint, false, false);
  secret_.set_selectable(true);
  secret_.set_name("two-factor-secret");
  secret_.get_style_context()->add_class("q-sec-secret");
  secret_.set_line_wrap(true);
  // Breaks between any two characters, since a long key without spaces offers no word boundary to
  // wrap at.
  secret_.set_line_wrap_mode(Pango::WRAP_CHAR);
  secret_.set_justify(Gtk::JUSTIFY_CENTER);
  box.pack_start(secret_, false, false);
  codeField(setupCode_, "Authenticator kodu", codeBuffer_);
  setupCode_.set_name("two-factor-setup-code");
  box.pack_start(setupCode_, false, false);
  auto& cancel = button("İptal", nullptr, [this] {
    if (actions_.cancelSetup) actions_.cancelSetup();
  });
  auto& enable = button("Etkinleştir", "q-filled", [this] {
    // This page has no password field; password() returns what was typed on the choice page, still
    // held in the shared buffer.
    if (actions_.confirmSetup) actions_.confirmSetup(password(), code());
  });
  enable.set_name("two-factor-confirm-setup");
  box.pack_start(row({&cancel, &enable}), false, false);
}

void TwoFactorTabView::buildEmail() {
  Gtk::Box& box = page("email");
  box.pack_start(bigIcon("mail-unread-symbolic", "q-sec-cyan"), false, false);
  box.pack_start(label("E-posta Doğrulamasını Etkinleştir", "q-sec-heading"), false, false);
  emailSent_.set_xalign(0);
  emailSent_.set_line_wrap(true);
  emailSent_.set_max_width_chars(1);
  emailSent_.get_style_context()->add_class("q-sec-grey");
  box.pack_start(emailSent_, false, false);
  codeField(emailCode_, "E-posta doğrulama kodu", codeBuffer_);
  box.pack_start(emailCode_, false, false);
  auto& back = button("Geri", nullptr, [this] {
    if (actions_.cancelSetup) actions_.cancelSetup();
  });
  auto& enable = button("Etkinleştir", "q-filled", [this] {
    // As in the authenticator setup, the password comes from the choice page's field through the
    // shared buffer.
    if (actions_.enableEmail) actions_.enableEmail(password(), code());
  });
  box.pack_start(row({&back, &enable}), false, false);
}

void TwoFactorTabView::buildEnabled() {
  Gtk::Box& box = page("enabled");
  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  Gtk::Image& shield = bigIcon("security-high-symbolic", "q-sec-green");
  shield.set_pixel_size(36);
  head->pack_start(shield, false, false);
  auto* titles = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  titles->pack_start(label("İki aşamalı doğrulama açık", "q-sec-heading"), false, false);
  methodLine_.set_xalign(0);
  methodLine_.get_style_context()->add_class("q-sec-grey");
  titles->pack_start(methodLine_, false, false);
  head->pack_start(*titles, true, true);
  box.pack_start(*head, false, false);
  remainingCodes_.set_xalign(0);
  remainingCodes_.get_style_context()->add_class("q-sec-grey");
  // Keeps the constructor's show_all_children() from revealing this line; show() alone decides
  // whether it is visible. sendDisableCode_ is treated the same way.
  remainingCodes_.set_no_show_all(true);
  box.pack_start(remainingCodes_, false, false);
  box.pack_start(label("İki aşamalı doğrulamayı kapat", "q-sec-heading"), false, false);
  enabledPassword_.set_buffer(passwordBuffer_);
  enabledPassword_.set_icon_from_icon_name("system-lock-screen-symbolic", Gtk::ENTRY_ICON_PRIMARY);
  box.pack_start(enabledPassword_, false, false);
  // codeField() is not used here because the placeholder and input purpose of this field depend on
  // the facts, so show() sets them.
  disableCode_.set_buffer(codeBuffer_);
  disableCode_.set_name("two-factor-disable-code");
  box.pack_start(disableCode_, false, false);
  sendDisableCode_.set_no_show_all(true);
  sendDisableCode_.signal_clicked().connect([this] {
    if (actions_.sendDisableCode) actions_.sendDisableCode(password());
  });
  box.pack_start(sendDisableCode_, false, false);
  auto& disable = button("İki Aşamalı Doğrulamayı Kapat", "q-sec-disable", [this] {
    if (actions_.disable) actions_.disable(password(), code());
  });
  disable.set_image_from_icon_name("changes-allow-symbolic", Gtk::ICON_SIZE_BUTTON);
  // GTK 3 may otherwise leave out the image of a button that also has a text, depending on the
  // desktop settings.
  disable.set_always_show_image(true);
  box.pack_start(disable, false, false);
}

void TwoFactorTabView::buildCodes() {
  Gtk::Box& box = page("codes");
  box.pack_start(bigIcon("security-high-symbolic", "q-sec-green"), false, false);
  auto& heading = label("İki aşamalı doğrulama açık", "q-sec-heading");
  heading.set_xalign(0.5);
  box.pack_start(heading, false, false);
  box.pack_start(label("Bu kurtarma kodlarının her biri yalnızca bir kez kullanılabilir. Telefonunuza erişemezseniz "
                       "hesabınıza bu kodlarla girebilirsiniz.",
                       "q-sec-grey"),
                 false, false);
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  card->get_style_context()->add_class("q-sec-codes-card");
  codes_.set_selectable(true);
  codes_.set_justify(Gtk::JUSTIFY_CENTER);
  codes_.set_name("two-factor-codes");
  codes_.get_style_context()->add_class("q-sec-codes");
  card->pack_start(codes_, false, false);
  box.pack_start(*card, false, false);
  auto& copy = button("Kodları Kopyala", nullptr, [this] {
    // Builds the text from the stored facts rather than reading the label, so the copy holds the
    // codes last passed to show().
    if (actions_.copyCodes) actions_.copyCodes(recoveryCodesText(facts_.recoveryCodes));
  });
  copy.set_name("two-factor-copy-codes");
  auto& saved = button("Kodları Güvenli Yere Kaydettim", "q-filled", [this] {
    if (actions_.codesSaved) actions_.codesSaved();
  });
  box.pack_start(row({&copy, &saved}), false, false);
}

// Refreshes every page, hidden ones included, and switches last, so the crossfade brings in a page
// that is already up to date. The typed password is left alone; the code can be shortened by the
// new length limit.
void TwoFactorTabView::show(const TwoFactorFacts& facts) {
  facts_ = facts;
  view_ = chooseTwoFactorView(facts);

  emailCardText_.set_text(emailMethodText(facts));
  chooseEmail_.set_sensitive(facts.accountEmailAvailable);

  // Facts without a setup URI or secret put empty texts here, so the values of an earlier setup do
  // not stay behind on the hidden page.
  qr_.setText(facts.setupUri.value_or(""));
  secret_.set_text(facts.setupSecret.value_or(""));

  emailSent_.set_text(emailCodeSentText(facts.maskedEmail));

  const EnabledTexts enabled = enabledTexts(facts);
  methodLine_.set_text(enabled.methodLine);
  remainingCodes_.set_text(enabled.remainingCodesLine.value_or(""));
  remainingCodes_.set_visible(enabled.remainingCodesLine.has_value());
  disableCode_.set_placeholder_text(enabled.codeLabel);
  disableCode_.set_input_purpose(enabled.digitsOnly ? Gtk::INPUT_PURPOSE_DIGITS : Gtk::INPUT_PURPOSE_FREE_FORM);
  sendDisableCode_.set_label(enabled.sendEmailCodeLabel.value_or(""));
  sendDisableCode_.set_visible(enabled.sendEmailCodeLabel.has_value());

  // The codes are escaped because they are placed inside Pango markup, where a bare & or < would
  // make the whole text invalid. The span is there only for the wider line spacing.
  codes_.set_markup("<span line_height=\"1.65\">" +
                    Glib::Markup::escape_text(recoveryCodesText(facts.recoveryCodes)).raw() + "</span>");

  // The code buffer is shared; its limit is the shown view's: six digits, except the
  // authenticator's disable field, which also takes a longer recovery code.
  const bool sixDigits = view_ == TwoFactorView::authenticatorSetup || view_ == TwoFactorView::emailConfirmation ||
                         (view_ == TwoFactorView::enabled && enabled.codeMaxLength > 0);
  // Zero means no limit. Setting a shorter limit also cuts text already in the buffer: with a
  // limit of six, "1234567890" left from the enabled page becomes "123456" when a setup page is
  // shown.
  codeBuffer_->set_max_length(sixDigits ? kVerificationCodeLength : 0);
  stack_.set_visible_child(pageName(view_));
}

// Views without a password field of their own get the choice page's entry, which holds the same
// text through the shared buffer.
Gtk::Entry& TwoFactorTabView::passwordEntry(TwoFactorView view) {
  return view == TwoFactorView::enabled ? static_cast<Gtk::Entry&>(enabledPassword_)
                                        : static_cast<Gtk::Entry&>(choicePassword_);
}

// The method choice and the recovery codes have no code field, so they fall through to the setup
// entry.
Gtk::Entry& TwoFactorTabView::codeEntry(TwoFactorView view) {
  if (view == TwoFactorView::emailConfirmation) return emailCode_;
  if (view == TwoFactorView::enabled) return disableCode_;
  return setupCode_;
}

}  // namespace quatrima::security
