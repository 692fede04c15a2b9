/*
 * Builds the account security dialog and refills it from plain card values. The constructor lays
 * out the header, the status line and a stack of three scrolled tabs, then puts the lists in their
 * empty state. Later calls to setSessions and setSafety match the number of row widgets to the
 * cards and refill the rows by position. Clicks go the other way: a row passes its session id to
 * the view, which hands it to the callbacks in actions_. The view changes nothing itself on a
 * click; it waits for new values.
 */
#include "app/screens/security/views/account_security_view.h"

#include <gtkmm/image.h>

#include "app/screens/security/views/security_styles.h"

namespace quatrima::security {
namespace {

// Prepares a left-aligned, wrapping label. The maximum of one character keeps the natural width
// tiny, so a long text wraps in the width its parent gives it instead of widening the dialog.
void textLabel(Gtk::Label& label, const char* cssClass = nullptr) {
  label.set_xalign(0);
  label.set_line_wrap(true);
  label.set_max_width_chars(1);
  if (cssClass != nullptr) label.get_style_context()->add_class(cssClass);
}

// Prepares a note for an empty list. It is left out of show_all, because setSessions or setSafety
// decides whether it is visible.
void centredNote(Gtk::Label& label, const std::string& text) {
  label.set_text(text);
  label.set_justify(Gtk::JUSTIFY_CENTER);
  label.set_margin_top(24);
  label.get_style_context()->add_class("q-sec-grey");
  label.set_no_show_all(true);
}

// There is no horizontal scrolling, so the child has to fit the width; its labels wrap for that
// reason.
void scrolled(Gtk::ScrolledWindow& scroll, Gtk::Widget& child) {
  scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll.add(child);
}

// Keeps `rows` as long as `count`, adding new rows to `list` and dropping the surplus.
template <class Row, class Make>
void resizeRows(std::vector<std::unique_ptr<Row>>& rows, Gtk::Box& list, std::size_t count, Make make) {
  // The surplus goes from the end, so the rows before it keep their widgets: going from three rows
  // to one drops the last two and keeps the first. Each row leaves the box before pop_back
  // destroys it.
  while (rows.size() > count) {
    list.remove(*rows.back());
    rows.pop_back();
  }
  while (rows.size() < count) {
    rows.push_back(make());
    list.pack_start(*rows.back(), false, false);
    // Shows the new row with its children, except those marked no-show-all, such as a session
    // row's chip and sign-out button; SessionRow::set decides about these.
    rows.back()->show_all();
  }
}

}  // namespace

// One warning card: an amber icon beside a title and a subtitle. It keeps no copy of its card, so
// set() writes both labels each time.
class WarningRow : public Gtk::Box {
 public:
  WarningRow() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12) {
    get_style_context()->add_class("q-sec-card");
    icon_.set_from_icon_name("dialog-warning-symbolic", Gtk::ICON_SIZE_DND);
    icon_.get_style_context()->add_class("q-sec-amber");
    pack_start(icon_, false, false);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    textLabel(title_, "q-option-title");
    textLabel(subtitle_, "q-sec-grey");
    texts->pack_start(title_, false, false);
    texts->pack_start(subtitle_, false, false);
    pack_start(*texts, true, true);
  }
  void set(const WarningCard& card) {
    title_.set_text(card.title);
    subtitle_.set_text(card.subtitle);
  }

 private:
  Gtk::Image icon_;
  Gtk::Label title_;
  Gtk::Label subtitle_;
};

// Builds the row without content; it has no icon until the first set(). The chip and the sign-out
// button share the right-hand end, and set() shows exactly one of them.
SessionRow::SessionRow(std::function<void(const std::string&)> revoke)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12), revoke_(std::move(revoke)) {
  get_style_context()->add_class("q-sec-card");
  // A pixel size takes precedence over the icon size constant passed in set(), so the icon is
  // drawn at 28 pixels.
  icon_.set_pixel_size(28);
  pack_start(icon_, false, false);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  textLabel(title_, "q-option-title");
  textLabel(subtitle_, "q-sec-grey");
  subtitle_.set_lines(2);
  subtitle_.set_ellipsize(Pango::ELLIPSIZE_END);
  texts->pack_start(title_, false, false);
  texts->pack_start(subtitle_, false, false);
  pack_start(*texts, true, true);
  chip_.set_text("Bu cihaz");
  chip_.set_valign(Gtk::ALIGN_CENTER);
  chip_.get_style_context()->add_class("q-sec-chip");
  chip_.set_no_show_all(true);
  pack_start(chip_, false, false);
  signOut_.set_image_from_icon_name("system-log-out-symbolic", Gtk::ICON_SIZE_BUTTON);
  signOut_.set_relief(Gtk::RELIEF_NONE);
  signOut_.set_tooltip_text("Oturumu kapat");
  signOut_.set_valign(Gtk::ALIGN_CENTER);
  signOut_.get_style_context()->add_class("q-sec-signout");
  signOut_.set_no_show_all(true);
  signOut_.signal_clicked().connect([this] {
    // Reads card_ at the time of the click, not of construction, so a row refilled with another
    // session signs out the one it shows now.
    if (revoke_ && card_.canRevoke) revoke_(card_.sessionId);
  });
  pack_start(signOut_, false, false);
}

void SessionRow::set(const SessionCard& card) {
  // An unchanged card costs nothing. The icon test is for the first call: a card with only default
  // values equals the initial card_, and without the test the row would stay blank.
  if (card == card_ && icon_.get_storage_type() != Gtk::IMAGE_EMPTY) return;
  card_ = card;
  icon_.set_from_icon_name(card.current ? "computer-symbolic" : "phone-symbolic", Gtk::ICON_SIZE_DND);
  auto style = icon_.get_style_context();
  // The row is reused, so the colour of its former state has to go first; otherwise a row that
  // changes from this device to another would carry both classes.
  style->remove_class(card.current ? "q-sec-grey" : "q-sec-cyan");
  style->add_class(card.current ? "q-sec-cyan" : "q-sec-grey");
  title_.set_text(card.title);
  subtitle_.set_text(card.subtitle);
  chip_.set_visible(card.current);
  signOut_.set_visible(!card.current);
  signOut_.set_sensitive(card.canRevoke);
}

// actions_ is declared before twoFactor_ in the class and so is initialised first; twoFactor_ can
// therefore take its callbacks from the member after the parameter was moved away.
AccountSecurityView::AccountSecurityView(AccountSecurityActions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12), actions_(std::move(actions)), twoFactor_(actions_.twoFactor) {
  installSecurityStyles();
  set_name("account-security");
  get_style_context()->add_class("q-dialog-card");
  set_border_width(22);
  set_size_request(kSecurityDialogWidth, kSecurityDialogHeight);

  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto* shield = Gtk::make_managed<Gtk::Image>();
  shield->set_from_icon_name("security-high-symbolic", Gtk::ICON_SIZE_DND);
  shield->set_pixel_size(28);
  shield->get_style_context()->add_class("q-sec-cyan");
  header->pack_start(*shield, false, false);
  auto* title = Gtk::make_managed<Gtk::Label>("Hesap Güvenliği");
  title->set_xalign(0);
  title->get_style_context()->add_class("q-sec-title");
  header->pack_start(*title, true, true);
  auto* close = Gtk::make_managed<Gtk::Button>();
  close->set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_BUTTON);
  close->set_relief(Gtk::RELIEF_NONE);
  close->set_tooltip_text("Kapat");
  close->set_name("account-security-close");
  close->signal_clicked().connect([this] {
    if (actions_.close) actions_.close();
  });
  header->pack_start(*close, false, false);
  pack_start(*header, false, false);

  // The switcher makes its buttons from the titles given to stack_.add() below, so a new page
  // there also gets a tab.
  tabs_.set_stack(stack_);
  tabs_.set_halign(Gtk::ALIGN_CENTER);
  tabs_.get_style_context()->add_class("q-sec-tabs");
  pack_start(tabs_, false, false);

  status_.set_name("account-security-status");
  status_.set_justify(Gtk::JUSTIFY_CENTER);
  status_.set_line_wrap(true);
  status_.set_max_width_chars(1);
  status_.set_lines(2);
  status_.set_ellipsize(Pango::ELLIPSIZE_END);
  status_.get_style_context()->add_class("q-sec-status");
  pack_start(status_, false, false);

  // Devices.
  auto* intro = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto* introText = Gtk::make_managed<Gtk::Label>("Tanımadığınız cihazların oturumunu hemen kapatın.");
  textLabel(*introText, "q-sec-grey");
  intro->pack_start(*introText, true, true);
  auto* revokeOthers = Gtk::make_managed<Gtk::Button>("Diğerlerini Kapat");
  revokeOthers->set_name("account-security-revoke-others");
  revokeOthers->signal_clicked().connect([this] {
    // No id means every other session; the rows send an id through the same callback.
    if (actions_.revoke) actions_.revoke(std::nullopt);
  });
  intro->pack_start(*revokeOthers, false, false);
  devices_.pack_start(*intro, false, false);
  centredNote(noSessions_, "Açık oturum bulunamadı.");
  devices_.pack_start(noSessions_, false, false);
  devices_.pack_start(sessionList_, false, false);
  devices_.set_border_width(4);
  scrolled(devicesScroll_, devices_);
  stack_.add(devicesScroll_, "devices", "Cihazlar");

  // Warnings and state.
  mutedCard_.get_style_context()->add_class("q-sec-card");
  mutedCard_.get_style_context()->add_class("q-sec-muted-card");
  textLabel(mutedTitle_, "q-option-title");
  textLabel(mutedSubtitle_, "q-sec-grey");
  mutedCard_.pack_start(mutedTitle_, false, false);
  mutedCard_.pack_start(mutedSubtitle_, false, false);
  mutedCard_.set_no_show_all(true);
  // show_all does not descend into a no-show-all widget, so the card's labels are shown by hand.
  // Without this the card would appear empty once setSafety makes it visible.
  mutedTitle_.show();
  mutedSubtitle_.show();
  warnings_.pack_start(mutedCard_, false, false);
  centredNote(noWarnings_, "Hesabınızda yönetici uyarısı yok.");
  warnings_.pack_start(noWarnings_, false, false);
  warnings_.pack_start(warningList_, false, false);
  warnings_.set_border_width(4);
  scrolled(warningsScroll_, warnings_);
  stack_.add(warningsScroll_, "warnings", "Uyarılar ve Durum");

  scrolled(twoFactorScroll_, twoFactor_);
  stack_.add(twoFactorScroll_, "two-factor", "İki Aşamalı");
  pack_start(stack_, true, true);
  // Has to come before the page is chosen, since a stack only switches to a child that is itself
  // visible.
  show_all_children();
  stack_.set_visible_child("devices");
  // Empty lists bring up both notes and hide the muted card until real data arrives.
  setSessions({});
  setSafety(std::nullopt, {});
}

// Defined here because destroying warningRows_ needs the complete WarningRow, which the header
// only declares.
AccountSecurityView::~AccountSecurityView() = default;

void AccountSecurityView::setStatus(const std::string& status) {
  if (status_.get_text() != status) status_.set_text(status);
}

// Row i shows card i, so a changed order refills rows instead of moving widgets.
void AccountSecurityView::setSessions(const std::vector<SessionCard>& cards) {
  resizeRows(sessionRows_, sessionList_, cards.size(), [this] {
    return std::make_unique<SessionRow>([this](const std::string& id) {
      // The id refers to the row's own card. The callback takes its parameter by value and so
      // works on a copy, even if the row is refilled meanwhile.
      if (actions_.revoke) actions_.revoke(id);
    });
  });
  for (std::size_t i = 0; i < cards.size(); ++i) sessionRows_[i]->set(cards[i]);
  noSessions_.set_visible(cards.empty());
}

// Without a restriction the muted card is only hidden and keeps its old texts; they are replaced
// before it is next drawn. The empty note depends on the warnings alone, so it can stand below a
// visible muted card.
void AccountSecurityView::setSafety(const std::optional<MutedCard>& muted, const std::vector<WarningCard>& warnings) {
  mutedCard_.set_visible(muted.has_value());
  if (muted) {
    mutedTitle_.set_text(muted->title);
    mutedSubtitle_.set_text(muted->subtitle);
  }
  resizeRows(warningRows_, warningList_, warnings.size(), [] { return std::make_unique<WarningRow>(); });
  for (std::size_t i = 0; i < warnings.size(); ++i) warningRows_[i]->set(warnings[i]);
  noWarnings_.set_visible(warnings.empty());
}

// The name has to be one of those given to stack_.add() in the constructor.
void AccountSecurityView::showTab(const std::string& name) { stack_.set_visible_child(name); }

}  // namespace quatrima::security
