/*
 * Builds the smaller security dialogs and the account action rows. Two functions ask a question
 * over a host overlay and give the answer as a future: the password before signing out, and
 * whether to install a release. The two view classes only report clicks through callbacks and are
 * told their state from outside, through set() and setChecking(). The helpers at the top give the
 * dialogs a common card, title and button row.
 */
#include "app/screens/security/views/security_dialogs.h"

#include <gtkmm/image.h>
#include <gtkmm/spinner.h>

#include "app/components/quatrima_dialog.h"
#include "app/screens/security/views/security_styles.h"

namespace quatrima::security {
namespace {

// The card is managed, so the container it is put into takes ownership and the reference is valid
// as long as that container keeps it. A height of -1 leaves the height to the content.
Gtk::Box& dialogCard(int width) {
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  card->get_style_context()->add_class("q-dialog-card");
  card->set_border_width(22);
  card->set_size_request(width, -1);
  return *card;
}

Gtk::Label& titleLabel(const std::string& text) {
  auto* title = Gtk::make_managed<Gtk::Label>(text);
  title->set_xalign(0);
  title->get_style_context()->add_class("q-dialog-title");
  return *title;
}

// Packs its buttons at the right-hand end in the order they are added, so callers add the
// declining button first.
Gtk::Box& actionRow() {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->set_halign(Gtk::ALIGN_END);
  return *row;
}

}  // namespace

// Confirming completes the route with the field's text, even an empty one; cancelling pops it
// without a value. The caller has to tell these two apart.
qtk::Future<std::optional<std::string>> askPasswordToRevoke(Gtk::Overlay& host, const std::string& title) {
  installSecurityStyles();
  // The title is captured as a copy, so the builder does not depend on the caller's string.
  return ui::showQuatrimaDialog<std::string>(host, [title](std::shared_ptr<ui::DialogRoute<std::string>> route) {
    Gtk::Box& card = dialogCard(400);
    card.set_name("revoke-password-question");
    card.pack_start(titleLabel(title), false, false);
    auto* field = Gtk::make_managed<ui::QuatrimaPasswordField>(ui::PasswordFieldOptions{.placeholder = "Mevcut şifreniz"});
    field->set_icon_from_icon_name("system-lock-screen-symbolic", Gtk::ENTRY_ICON_PRIMARY);
    // Shared by Enter in the field and by the button, so both give the same answer. It captures
    // the route, which keeps that alive as long as the handlers exist.
    const auto confirm = [route, field] { route->pop(field->get_text()); };
    field->signal_activate().connect(confirm);
    card.pack_start(*field, false, false);
    Gtk::Box& actions = actionRow();
    auto* cancel = Gtk::make_managed<Gtk::Button>("İptal");
    cancel->signal_clicked().connect([route] { route->pop(); });
    auto* ok = Gtk::make_managed<Gtk::Button>("Oturumu Kapat");
    ok->set_name("revoke-confirm");
    ok->get_style_context()->add_class("q-filled");
    ok->signal_clicked().connect(confirm);
    actions.pack_start(*cancel, false, false);
    actions.pack_start(*ok, false, false);
    card.pack_start(actions, false, false);
    // The dialog layer focuses its barrier (for Escape) once the content is shown, so the
    // field takes the focus on the turn after; the slot goes with the field.
    field->signal_map().connect([field] {
      Glib::signal_idle().connect_once(sigc::mem_fun(*field, &Gtk::Widget::grab_focus));
    });
    card.show_all();
    return &card;
  });
}

// Lays out the deletion question and connects its callbacks. Pressing the button only hands over
// the password; progress and errors come back through set(), which the owner has to call.
AccountDeletionView::AccountDeletionView(std::function<void(std::string)> press, std::function<void()> cancel)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 14),
      press_(std::move(press)),
      cancelled_(std::move(cancel)),
      password_({.placeholder = "Şifren"}) {
  installSecurityStyles();
  set_name("account-deletion");
  get_style_context()->add_class("q-dialog-card");
  set_border_width(22);
  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("avatar-default-symbolic", Gtk::ICON_SIZE_DND);
  icon->get_style_context()->add_class("q-sec-red");
  head->pack_start(*icon, false, false);
  head->pack_start(titleLabel("Hesabı sil"), false, false);
  pack_start(*head, false, false);
  auto* text = Gtk::make_managed<Gtk::Label>(
      "Hesabın hemen kapanır ve profilin gizlenir. Hesabın, profilin, mesajların, birebir mesajların ve "
      "arkadaşlıkların 7 gün sonra kalıcı olarak silinir. Sahibi olduğun odalar başka bir üyeye aktarılır; başka "
      "üye yoksa oda kapanır.\n\nYasal saklama süresi olan trafik kayıtları (IP ve bağlantı zamanları) bu süre "
      "boyunca ayrıca tutulur.");
  text->set_xalign(0);
  text->set_line_wrap(true);
  // Together with the requested width of 420 this makes the long text wrap instead of asking for
  // one very wide line.
  text->set_max_width_chars(1);
  text->set_size_request(420, -1);
  text->get_style_context()->add_class("q-sec-grey");
  pack_start(*text, false, false);
  password_.set_name("account-deletion-password");
  // Enter goes through the button's clicked signal, so there is a single place that calls press_.
  // While a deletion runs the field is insensitive and takes no Enter.
  password_.signal_activate().connect([this] { delete_.clicked(); });
  pack_start(password_, false, false);
  error_.set_xalign(0);
  error_.set_line_wrap(true);
  error_.set_max_width_chars(1);
  error_.set_name("account-deletion-error");
  error_.get_style_context()->add_class("q-sec-red");
  // Keeps show_all_children() below from showing an empty error line; set() alone decides about
  // it.
  error_.set_no_show_all(true);
  pack_start(error_, false, false);
  Gtk::Box& actions = actionRow();
  cancel_.set_label("Vazgeç");
  cancel_.signal_clicked().connect([this] {
    if (cancelled_) cancelled_();
  });
  delete_.set_name("account-deletion-confirm");
  delete_.get_style_context()->add_class("q-sec-danger");
  delete_.signal_clicked().connect([this] {
    if (press_) press_(password_.get_text());
  });
  actions.pack_start(cancel_, false, false);
  actions.pack_start(delete_, false, false);
  pack_start(actions, false, false);
  show_all_children();
  set({});
}

// Writes every state-dependent property on each call, so no trace of the previous state remains.
// While deleting, both buttons and the field are locked; a state with an error and deleting false
// shows the message and unlocks them for another try. The typed password is left in the field.
void AccountDeletionView::set(const DeletionState& state) {
  error_.set_text(state.error.value_or(""));
  error_.set_visible(state.error.has_value());
  delete_.set_label(deleteButtonLabel(state.deleting));
  delete_.set_sensitive(!state.deleting);
  cancel_.set_sensitive(!state.deleting);
  password_.set_sensitive(!state.deleting);
}

// Asks whether to install the offered release. The builder holds copies of both texts, and nothing
// after the co_await reads the reference parameters, which may be gone by then.
qtk::Future<bool> askToInstallRelease(Gtk::Overlay& host, const std::string& title, const std::string& text) {
  installSecurityStyles();
  auto answer = ui::showQuatrimaDialog<bool>(host, [title, text](std::shared_ptr<ui::DialogRoute<bool>> route) {
    Gtk::Box& card = dialogCard(460);
    card.set_name("update-offer");
    card.pack_start(titleLabel(title), false, false);
    auto* body = Gtk::make_managed<Gtk::Label>(text);
    body->set_xalign(0);
    body->set_line_wrap(true);
    body->set_max_width_chars(1);
    body->get_style_context()->add_class("q-sec-grey");
    card.pack_start(*body, false, false);
    Gtk::Box& actions = actionRow();
    auto* no = Gtk::make_managed<Gtk::Button>("Vazgeç");
    no->signal_clicked().connect([route] { route->pop(false); });
    auto* yes = Gtk::make_managed<Gtk::Button>("İndir ve Güncelle");
    yes->set_name("update-offer-install");
    yes->get_style_context()->add_class("q-filled");
    yes->signal_clicked().connect([route] { route->pop(true); });
    actions.pack_start(*no, false, false);
    actions.pack_start(*yes, false, false);
    card.pack_start(actions, false, false);
    card.show_all();
    return &card;
  });
  const std::optional<bool> chosen = co_await answer;
  // An answer without a value, where neither button gave one, counts as a no.
  co_return chosen.value_or(false);
}

// Builds two rows, each with a heading, a detail line and a button. The buttons are members
// because setChecking() and the handlers need them later; the labels and boxes around them are
// managed by their parents.
AccountActionsView::AccountActionsView(std::function<void()> checkUpdates, std::function<void()> deleteAccount)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10) {
  installSecurityStyles();
  set_name("account-actions");
  // Used only while constructing: it adds one finished line to this box, so the order of the calls
  // is the order on screen.
  const auto row = [this](const char* title, const char* subtitle, Gtk::Button& button) {
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    auto* heading = Gtk::make_managed<Gtk::Label>(title);
    heading->set_xalign(0);
    heading->get_style_context()->add_class("q-option-title");
    auto* detail = Gtk::make_managed<Gtk::Label>(subtitle);
    detail->set_xalign(0);
    detail->get_style_context()->add_class("q-sec-grey");
    texts->pack_start(*heading, false, false);
    texts->pack_start(*detail, false, false);
    line->pack_start(*texts, true, true);
    button.set_valign(Gtk::ALIGN_CENTER);
    line->pack_start(button, false, false);
    pack_start(*line, false, false);
  };
  auto* face = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  spinner_.set_size_request(16, 16);
  // Hidden until a check runs; the show_all_children() at the end would otherwise show it beside
  // the label.
  spinner_.set_no_show_all(true);
  checkLabel_.set_text("Denetle");
  face->pack_start(spinner_, false, false);
  face->pack_start(checkLabel_, false, false);
  // The button gets its own content instead of a plain label, so spinner and text can take turns
  // in the same place.
  check_.add(*face);
  check_.set_name("update-check");
  check_.signal_clicked().connect([this, checkUpdates = std::move(checkUpdates)] {
    // The click does not set checking_ itself. The owner calls setChecking(true) when the check
    // starts, and from then on further clicks are ignored here as well as by the insensitive
    // button.
    if (!checking_ && checkUpdates) checkUpdates();
  });
  row("Güncellemeleri Denetle", "Yeni bir Linux paketi yayınlandı mı bak.", check_);
  delete_.set_label("Hesabı sil");
  delete_.set_name("account-delete");
  delete_.get_style_context()->add_class("q-sec-danger");
  delete_.signal_clicked().connect(std::move(deleteAccount));
  row("Hesabı sil", "Hesabını ve verilerini kalıcı olarak sil.", delete_);
  show_all_children();
}

// Swaps the button's label for the spinner and back. The owner has to call it with false after
// every check, failed ones included, or the button stays locked.
void AccountActionsView::setChecking(bool checking) {
  checking_ = checking;
  check_.set_sensitive(!checking);
  spinner_.set_visible(checking);
  checkLabel_.set_visible(!checking);
  if (checking) {
    spinner_.start();
  } else {
    // Ends the animation too, so a hidden spinner does not keep running.
    spinner_.stop();
  }
}

}  // namespace quatrima::security
