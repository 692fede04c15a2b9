/*
 * Builds the dialogs about friends in two styles. FriendProfileView, AddFriendView and
 * BlockedUsersView are content boxes that take callbacks for their clicks; the latter two get
 * later state pushed in through setSending, setMessage and setBlocked. The ask functions open
 * their own dialog on the given overlay, and its buttons end it through the route's pop, whose
 * value becomes the future's result. The code carries out no friend request, report or unblocking
 * itself; it hands the user's choice to the caller.
 */
#include "app/screens/profile/views/social_views.h"

#include <iterator>

#include <gtkmm/image.h>

#include "app/components/quatrima_dialog.h"
#include "app/screens/profile/logic/social_rules.h"
#include "app/screens/profile/views/profile_kit.h"

namespace quatrima::profile {
namespace {

// A disabled row stays in the orbit but gets no onTap, so its label remains while a tap has
// nothing to run. Each handler holds its own copy of act, because the reference passed in does not
// outlive the constructor call.
std::vector<ui::ProfileOrbitAction> orbitActions(const FriendProfileFacts& facts, const std::function<void(FriendAction)>& act) {
  std::vector<ui::ProfileOrbitAction> actions;
  for (const FriendActionRow& row : friendOrbitActions(facts.entry, facts.blocked)) {
    ui::ProfileOrbitAction action{row.icon, row.label, {}, row.color};
    if (row.enabled) action.onTap = [act, kind = row.action] { act(kind); };
    actions.push_back(std::move(action));
  }
  return actions;
}

}  // namespace

// The facts are read during construction only and have no setter, so a changed relation needs a
// new view. The parts that can still be changed are reached through orbit() and activity().
FriendProfileView::FriendProfileView(const FriendProfileFacts& facts, std::function<void(FriendAction)> act,
                                     std::function<void()> remove, std::function<void()> close,
                                     ui::UserAvatar::ProfileImageLoader loadImage)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8),
      orbit_({facts.entry.name, facts.entry.avatarColor, facts.entry.avatarImage, 96}, orbitActions(facts, act)) {
  installProfileStyles();
  (void)loadImage;
  set_name("friend-profile-dialog");
  get_style_context()->add_class("q-profile-friend-card");
  set_size_request(390, -1);
  auto* titleRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* name = Gtk::make_managed<Gtk::Label>(facts.entry.name);
  name->set_ellipsize(Pango::ELLIPSIZE_END);
  name->set_xalign(0);
  name->get_style_context()->add_class("q-profile-name");
  auto* closeButton = Gtk::make_managed<Gtk::Button>();
  closeButton->set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_BUTTON);
  closeButton->set_relief(Gtk::RELIEF_NONE);
  closeButton->set_tooltip_text("Kapat");
  closeButton->set_name("friend-profile-close");
  closeButton->signal_clicked().connect(std::move(close));
  titleRow->pack_start(*name, true, true);
  titleRow->pack_start(*closeButton, false, false);
  pack_start(*titleRow, false, false);
  pack_start(orbit_, false, false);
  auto* handle = Gtk::make_managed<Gtk::Label>("@" + facts.entry.username);
  handle->get_style_context()->add_class("q-profile-grey");
  pack_start(*handle, false, false);
  auto* status = Gtk::make_managed<Gtk::Label>(statusOrPlaceholder(facts.entry.statusText));
  status->set_line_wrap(true);
  // The two-line limit works only together with wrapping and ellipsizing: a longer status ends in
  // an ellipsis on its second line.
  status->set_lines(2);
  status->set_ellipsize(Pango::ELLIPSIZE_END);
  status->set_max_width_chars(40);
  status->set_justify(Gtk::JUSTIFY_CENTER);
  pack_start(*status, false, false);
  activity_.set_halign(Gtk::ALIGN_CENTER);
  pack_start(activity_, false, false);
  const PresenceLine presence = friendPresenceLine(facts.entry.online, facts.offlineLabel);
  auto* presenceLabel = Gtk::make_managed<Gtk::Label>(presence.text);
  presenceLabel->set_name("friend-profile-presence");
  presenceLabel->get_style_context()->add_class(presence.online ? "q-profile-online" : "q-profile-offline");
  pack_start(*presenceLabel, false, false);
  // The row is added only when it will hold something, since even an empty one would cost the
  // box's 8 px spacing. An entry that is neither accepted nor outgoing ends with the presence
  // line.
  if (facts.entry.accepted() || facts.entry.outgoing) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    row->set_halign(Gtk::ALIGN_CENTER);
    if (facts.entry.outgoing) {
      auto* chip = Gtk::make_managed<Gtk::Label>("İstek bekliyor");
      chip->set_name("friend-profile-pending");
      chip->get_style_context()->add_class("q-profile-chip");
      row->pack_start(*chip, false, false);
    }
    if (facts.entry.accepted()) {
      Gtk::Button& unfriend = iconTextButton("Arkadaşlıktan çıkar", "list-remove-symbolic");
      unfriend.set_relief(Gtk::RELIEF_NONE);
      unfriend.set_name("friend-profile-remove");
      unfriend.signal_clicked().connect(std::move(remove));
      row->pack_start(unfriend, false, false);
    }
    pack_start(*row, false, false);
  }
  show_all_children();
}

// The dialog's state lives in its widgets: "Gönder" reads the category and the text buffer and
// pops them as one ReportAnswer, while "İptal" pops without a value and leaves the optional empty.
// The name is captured by copy, so the builder does not depend on the caller's string.
qtk::Future<std::optional<ReportAnswer>> askReport(Gtk::Overlay& host, const std::string& name) {
  return ui::showQuatrimaDialog<ReportAnswer>(host, [name](std::shared_ptr<ui::DialogRoute<ReportAnswer>> route) {
    Gtk::Box& card = dialogCard(420, "report-dialog");
    card.pack_start(titleLabel(reportTitle(name)), false, false);
    auto* category = Gtk::make_managed<Gtk::ComboBoxText>();
    // The send handler uses the row number as an index into kReportCategories, so the rows must
    // keep the array's order; a sorted or extra row would report the wrong category.
    for (const ReportCategory& entry : kReportCategories) category->append(entry.value, entry.text);
    category->set_active(kDefaultReportCategory);
    category->set_name("report-category");
    card.pack_start(caption("Kategori"), false, false);
    card.pack_start(*category, false, false);
    card.pack_start(caption("Rapor nedeni"), false, false);
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroll->set_min_content_height(66);
    // The maximum must not drop below the minimum above; GTK refuses such a pair.
    scroll->set_max_content_height(110);
    scroll->set_shadow_type(Gtk::SHADOW_IN);
    auto* reason = Gtk::make_managed<Gtk::TextView>();
    reason->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    reason->set_name("report-reason");
    reason->get_style_context()->add_class("q-profile-text");
    reason->set_left_margin(6);
    reason->set_top_margin(4);
    scroll->add(*reason);
    card.pack_start(*scroll, false, false);
    auto* counter = Gtk::make_managed<Gtk::Label>("0/1000");
    counter->set_halign(Gtk::ALIGN_END);
    counter->set_name("report-counter");
    counter->get_style_context()->add_class("q-profile-grey");
    card.pack_start(*counter, false, false);
    auto* hint = Gtk::make_managed<Gtk::Label>("Ne olduğunu kısaca anlat");
    hint->set_xalign(0);
    hint->get_style_context()->add_class("q-profile-grey");
    card.pack_start(*hint, false, false);
    // At most 1000 characters: what goes beyond is cut as it is typed or pasted.
    auto buffer = reason->get_buffer();
    buffer->signal_changed().connect([buffer, counter, hint] {
      const std::string text = buffer->get_text();
      // Text within the limit has to come back unchanged, because the comparison below is what
      // ends the nested calls.
      const std::string kept = reportReasonWithinLimit(text);
      if (kept != text) {
        // set_text emits changed again, so the handler runs nested with the shortened text and
        // updates the counter and hint there; this outer call holds the old text and must stop. A
        // paste that makes 1004 characters ends with 1000 kept and the counter at 1000/1000.
        buffer->set_text(kept);
        return;
      }
      // Counts characters, not bytes: "şey" takes four bytes in UTF-8 but shows 3/1000.
      counter->set_text(std::to_string(g_utf8_strlen(text.c_str(), -1)) + "/1000");
      hint->set_visible(text.empty());
    });
    Gtk::Box& actions = actionRow();
    auto* cancel = Gtk::make_managed<Gtk::Button>("İptal");
    cancel->signal_clicked().connect([route] { route->pop(); });
    Gtk::Button& send = iconTextButton("Gönder", "emblem-important-symbolic", "q-filled");
    send.set_name("report-send");
    send.signal_clicked().connect([route, category, buffer] {
      // The row number is -1 when no row is active; max turns that into 0, the first category,
      // instead of an index before the array.
      const int index = std::max(0, category->get_active_row_number());
      // The reason is taken as typed, so the caller gets an empty string when nothing was written.
      route->pop(ReportAnswer{kReportCategories[index].value, buffer->get_text()});
    });
    actions.pack_start(*cancel, false, false);
    actions.pack_start(send, false, false);
    card.pack_start(actions, false, false);
    card.show_all();
    return &card;
  });
}

// Enter in the field and a click on the send button take the same path: both pass the raw text to
// the send callback unless a request is running. The view does not lock itself; the owner calls
// setSending around the request and reports the outcome with setMessage. The text is neither
// trimmed nor checked for being empty, so the callback has to deal with that.
AddFriendView::AddFriendView(std::function<void(std::string)> send, std::function<void()> close)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12), sendTyped_(std::move(send)) {
  installProfileStyles();
  set_name("add-friend-dialog");
  get_style_context()->add_class("q-dialog-card");
  set_border_width(20);
  set_size_request(440, -1);
  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("contact-new-symbolic", Gtk::ICON_SIZE_DND);
  icon->override_color(Gdk::RGBA("#55E7FF"));
  head->pack_start(*icon, false, false);
  head->pack_start(titleLabel("Arkadaş ekle"), true, true);
  pack_start(*head, false, false);
  pack_start(caption("Kullanıcı adı"), false, false);
  auto* fieldRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  auto* at = Gtk::make_managed<Gtk::Label>("@");
  at->get_style_context()->add_class("q-profile-grey");
  username_.set_name("add-friend-username");
  username_.signal_changed().connect([this] {
    // An edit makes the last outcome stale, so its line is hidden and the close button says
    // "İptal" again. The flag exempts the clearing that setMessage does itself.
    if (!clearing_) setMessage(std::nullopt, false);
  });
  username_.signal_activate().connect([this] {
    if (!sending_) sendTyped_(username_.get_text());
  });
  // The dialog layer focuses its barrier once shown; the field takes the focus on the turn after.
  username_.signal_map().connect([this] {
    // mem_fun ties the idle call to the field's lifetime: if the field is destroyed first, the
    // call is dropped. A lambda capturing this would still run.
    Glib::signal_idle().connect_once(sigc::mem_fun(username_, &Gtk::Widget::grab_focus));
  });
  fieldRow->pack_start(*at, false, false);
  fieldRow->pack_start(username_, true, true);
  pack_start(*fieldRow, false, false);
  message_.set_xalign(0);
  message_.set_line_wrap(true);
  message_.set_max_width_chars(1);
  message_.set_name("add-friend-message");
  // Without this the show_all_children() below would show an empty line before there is a message.
  message_.set_no_show_all(true);
  pack_start(message_, false, false);
  Gtk::Box& actions = actionRow();
  close_.set_label("İptal");
  close_.set_name("add-friend-close");
  close_.signal_clicked().connect(std::move(close));
  auto* face = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  spinner_.set_size_request(16, 16);
  spinner_.set_no_show_all(true);
  face->pack_start(spinner_, false, false);
  face->pack_start(sendLabel_, false, false);
  send_.add(*face);
  send_.set_name("add-friend-send");
  send_.get_style_context()->add_class("q-filled");
  send_.signal_clicked().connect([this] {
    if (!sending_) sendTyped_(username_.get_text());
  });
  actions.pack_start(close_, false, false);
  actions.pack_start(send_, false, false);
  pack_start(actions, false, false);
  show_all_children();
}

// The Enter and click handlers check sending_, and the greyed widgets are its visible side. Each
// call with true needs a later one with false, after a failure too, or the form stays locked.
void AddFriendView::setSending(bool sending) {
  sending_ = sending;
  username_.set_sensitive(!sending);
  send_.set_sensitive(!sending);
  spinner_.set_visible(sending);
  spinner_.property_active() = sending;
  sendLabel_.set_visible(!sending);
}

// Both colour classes go first because the label is reused, and a success after a failure would
// otherwise carry both. After a success the line is green, the field empty and the button "Kapat";
// the next typed character calls this with no message, which hides the line and restores "İptal".
void AddFriendView::setMessage(const std::optional<std::string>& message, bool succeeded) {
  auto style = message_.get_style_context();
  style->remove_class("q-profile-green");
  style->remove_class("q-profile-red");
  style->add_class(succeeded ? "q-profile-green" : "q-profile-red");
  showLine(message_, message.value_or(""));
  close_.set_label(succeeded ? "Kapat" : "İptal");
  if (succeeded) {
    // set_text emits changed before it returns. Without the flag that handler would hide the
    // success line just shown and turn the button back to "İptal".
    clearing_ = true;
    username_.set_text("");
    clearing_ = false;
  }
}

BlockedUsersView::BlockedUsersView(std::function<void(const FriendInfo&)> unblock, std::function<void()> close,
                                   ui::UserAvatar::ProfileImageLoader loadImage)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12), unblock_(std::move(unblock)), loadImage_(std::move(loadImage)) {
  installProfileStyles();
  set_name("blocked-users-dialog");
  get_style_context()->add_class("q-dialog-card");
  set_border_width(20);
  set_size_request(460, -1);
  pack_start(titleLabel("Engellenen kullanıcılar"), false, false);
  empty_.set_xalign(0);
  empty_.set_name("blocked-users-empty");
  empty_.get_style_context()->add_class("q-profile-grey");
  empty_.set_no_show_all(true);
  pack_start(empty_, false, false);
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll_.set_propagate_natural_height(true);
  // The list grows with its rows up to 420 px and scrolls beyond that.
  scroll_.set_max_content_height(420);
  scroll_.add(rows_);
  scroll_.set_no_show_all(true);
  pack_start(scroll_, false, false);
  Gtk::Box& actions = actionRow();
  auto* closeButton = Gtk::make_managed<Gtk::Button>("Kapat");
  closeButton->set_name("blocked-users-close");
  closeButton->signal_clicked().connect(std::move(close));
  actions.pack_start(*closeButton, false, false);
  pack_start(actions, false, false);
  show_all_children();
  // scroll_ is marked no_show_all, so the call above passed over it and its contents. They are
  // shown here, which leaves setBlocked only scroll_ itself to toggle.
  scroll_.show_all_children();
  // Starts in the empty state, so the view is complete before the first list arrives.
  setBlocked({});
}

// After each call either the empty text or the list is visible, not both. A changed list rebuilds
// all rows instead of patching them, so their order follows the vector.
void BlockedUsersView::setBlocked(const std::vector<FriendInfo>& blocked) {
  empty_.set_visible(blocked.empty());
  scroll_.set_visible(!blocked.empty());
  // An equal list keeps its rows, and with them the scroll position and the focus. Two empty lists
  // fall through, but the loops below then have nothing to do.
  if (blocked == shown_ && !rows_.get_children().empty()) return;
  shown_ = blocked;
  // A handful of rows at most; they are made again when the list changes.
  for (Gtk::Widget* child : rows_.get_children()) {
    // get_children() returns a separate vector, so removing during the loop does not disturb it.
    // The rows come from plain new, so removal alone would not free them; their managed children
    // go with the deleted row.
    rows_.remove(*child);
    delete child;
  }
  for (const FriendInfo& entry : shown_) {
    auto* row = new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10);
    row->set_name("blocked-user-" + entry.userId);
    // The loader is passed without a move, since each rebuild makes new avatars that need it
    // again.
    auto* avatar = Gtk::make_managed<ui::UserAvatar>(ui::UserAvatarData{entry.name, entry.avatarColor, entry.avatarImage, 40},
                                                     loadImage_);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    auto* name = Gtk::make_managed<Gtk::Label>(entry.name);
    name->set_xalign(0);
    name->get_style_context()->add_class("q-profile-strong");
    auto* handle = Gtk::make_managed<Gtk::Label>("@" + entry.username);
    handle->set_xalign(0);
    handle->get_style_context()->add_class("q-profile-grey");
    texts->pack_start(*name, false, false);
    texts->pack_start(*handle, false, false);
    auto* unblock = Gtk::make_managed<Gtk::Button>("Engeli kaldır");
    unblock->set_relief(Gtk::RELIEF_NONE);
    unblock->set_valign(Gtk::ALIGN_CENTER);
    unblock->set_name("blocked-user-unblock-" + entry.userId);
    // entry refers into shown_, which the next list overwrites. The capture copies the FriendInfo,
    // so a click hands over the entry this row was built from.
    unblock->signal_clicked().connect([this, entry] { unblock_(entry); });
    row->pack_start(*avatar, false, false);
    row->pack_start(*texts, true, true);
    row->pack_start(*unblock, false, false);
    rows_.pack_start(*row, false, false);
    // New GTK widgets start hidden, and these rows are made after the constructor's
    // show_all_children().
    row->show_all();
  }
}

qtk::Future<bool> askYesNo(Gtk::Overlay& host, const std::string& name, const std::string& title, const std::string& text,
                           const char* no, const char* yes, const std::string& yesName, const char* icon) {
  // The [=] capture copies the strings, but no, yes and icon only as pointers; they must stay
  // valid until the builder has run, as string literals do.
  auto answer = ui::showQuatrimaDialog<bool>(host, [=](std::shared_ptr<ui::DialogRoute<bool>> route) {
    Gtk::Box& card = dialogCard(400, name);
    auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    if (icon != nullptr) {
      auto* image = Gtk::make_managed<Gtk::Image>();
      image->set_from_icon_name(icon, Gtk::ICON_SIZE_DND);
      image->get_style_context()->add_class("q-profile-amber");
      head->pack_start(*image, false, false);
    }
    head->pack_start(titleLabel(title), true, true);
    card.pack_start(*head, false, false);
    // A question that is all title ("Sohbet silinsin mi?") leaves no empty line under it.
    if (!text.empty()) card.pack_start(lineLabel(text, "q-profile-grey"), false, false);
    Gtk::Box& actions = actionRow();
    auto* noButton = Gtk::make_managed<Gtk::Button>(no);
    noButton->signal_clicked().connect([route] { route->pop(false); });
    auto* yesButton = Gtk::make_managed<Gtk::Button>(yes);
    yesButton->set_name(yesName);
    yesButton->get_style_context()->add_class("q-filled");
    yesButton->signal_clicked().connect([route] { route->pop(true); });
    actions.pack_start(*noButton, false, false);
    actions.pack_start(*yesButton, false, false);
    card.pack_start(actions, false, false);
    card.show_all();
    return &card;
  });
  // Nothing after this co_await may read the reference parameters: askUnblock and askLastSeenOff
  // pass temporaries, which are gone once those functions have returned.
  const std::optional<bool> chosen = co_await answer;
  // A dismissal leaves no value and counts as a no, so only the yes button gives true.
  co_return chosen.value_or(false);
}

// Here name goes into the question's text, while the name of askYesNo is the widget name of the
// card. The null icon leaves the title alone in the head row.
qtk::Future<bool> askUnblock(Gtk::Overlay& host, const std::string& name) {
  return askYesNo(host, "unblock-confirm-dialog", "Engel kaldırılsın mı?", unblockQuestionText(name), "Vazgeç",
                  "Engeli kaldır", "unblock-confirm", nullptr);
}

// "Kapat" is the yes button here and means turning the setting off, whereas in the other dialogs
// of this file it closes the dialog. The result only reports the choice; changing the setting is
// left to the caller.
qtk::Future<bool> askLastSeenOff(Gtk::Overlay& host) {
  return askYesNo(host, "last-seen-off-dialog", "Son çevrimiçi bilgisini kapat",
                  "Son çevrimiçi bilginizi kapattığınızda kimse sizin son çevrimiçi zamanınızı göremez; ancak siz de diğer "
                  "kullanıcıların son çevrimiçi bilgisini göremezsiniz.\n\nKapatmak istiyor musunuz?",
                  "Vazgeç", "Kapat", "last-seen-off-confirm", "alarm-symbolic");
}

}  // namespace quatrima::profile
