/*
 * Builds the GTK widgets of the phone-size home: a page that switches between the room list and
 * the friends list, the tappable friend rows in it, and the page of one direct chat. The views
 * hold no friend or message logic. Facts come in through setFriends, setLook and setMessages, and
 * user input goes out through the callbacks in actions_. Friend rows are thrown away and rebuilt
 * on each setFriends, while the bars, search fields and menus are built once in the constructors.
 * Widget names double as lookup keys for the menuEntry methods, so renaming one breaks its lookup.
 */
#include "app/screens/phone/views/phone_views.h"

#include <gtkmm/image.h>
#include <gtkmm/separator.h>

#include "app/components/app_activity_badge.h"
#include "app/components/theme.h"
#include "app/screens/friends/views/friend_list_view.h"
#include "app/screens/friends/views/friends_styles.h"
#include "app/ui_logic/color_text.h"

namespace quatrima::phone {
namespace {

// The chat page's messages sit 12 px in from its edges, 6 px apart.
constexpr int kMessageGap = 6;
constexpr int kMessageInset = 12;

// Both page constructors call this, so the q-phone classes exist whichever page is built first.
// Rule order matters: of two classes with equal weight on one widget, the later rule wins.
void installPhoneStyles() {
  ui::installStylesheetOnce(
      ".q-phone-page { background-color: #000000; }\n"
      ".q-phone-name { font-weight: 700; color: #EEF5FF; }\n"
      ".q-phone-grey { color: #91A1B8; }\n"
      ".q-phone-online { color: #38F6A1; font-size: @fs(12); }\n"
      ".q-phone-offline { color: #91A1B8; font-size: @fs(12); }\n"
      ".q-phone-title { font-size: @fs(16); font-weight: 700; color: #EEF5FF; }\n"
      // The menus are popovers, which the app's themes leave light: dark like the page bars.
      "popover.q-phone-menu { background-color: #0E1728; border: 1px solid rgba(85, 231, 255, 0.28); "
      "border-radius: 12px; }\n"
      "popover.q-phone-menu button, popover.q-phone-menu button label { color: #EEF5FF; }\n"
      "popover.q-phone-menu button:hover { background-color: rgba(85, 231, 255, 0.12); }\n");
}

// The button is managed, so the caller must pack it into a container that then owns it. Centring
// it vertically keeps it at its own height instead of stretching over a two-line row.
Gtk::Button& iconButton(const char* icon, const char* tooltip, const std::string& name) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  button->set_relief(Gtk::RELIEF_NONE);
  button->set_tooltip_text(tooltip);
  button->set_name(name);
  button->set_valign(Gtk::ALIGN_CENTER);
  return *button;
}

// Ellipsizing lets the label shrink below the width of its text, so a long name cannot force the
// page wider than the window.
Gtk::Label& line(const std::string& text, const char* cssClass) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  label->get_style_context()->add_class(cssClass);
  return *label;
}

// A row of the menu popovers.
Gtk::Button& menuItem(const std::string& text, const std::string& name, std::function<void()> run, Gtk::Popover& popover) {
  // The click handler holds the popover by reference, so the popover must live as long as the
  // button. It closes the menu before running the action, so an action that moves the focus, as
  // toggleSearch does, starts after the menu was told to close. The action is called without a
  // check and must not be empty.
  auto* item = Gtk::make_managed<Gtk::Button>(text);
  item->set_relief(Gtk::RELIEF_NONE);
  item->set_name(name);
  // A button made from text keeps it in a label child, centred by default; the cast skips the
  // alignment if the child is of another type.
  if (auto* label = dynamic_cast<Gtk::Label*>(item->get_child())) label->set_xalign(0);
  item->signal_clicked().connect([&popover, run = std::move(run)] {
    popover.popdown();
    run();
  });
  return *item;
}

// Looks at direct children only, not deeper ones. Gives null when no child has the name, and also
// when the one that has it is not a button.
Gtk::Button* namedChild(Gtk::Container& box, const std::string& name) {
  for (Gtk::Widget* child : box.get_children()) {
    if (child->get_name() == name) return dynamic_cast<Gtk::Button*>(child);
  }
  return nullptr;
}

// For boxes whose children were all made on the heap. get_children returns its own list, so
// removing inside the loop does not upset it. Removing only detaches a managed child; the delete
// is what frees it together with its signal handlers.
void clear(Gtk::Box& box) {
  for (Gtk::Widget* child : box.get_children()) {
    box.remove(*child);
    delete child;
  }
}

}  // namespace

// One friend entry: avatar, name, status line, activity badge, and at the end either request
// buttons, a chevron or nothing. Tap and long press share the pressedLong_ flag, so one press
// leads to a click or a profile, not both.
PhoneFriendRow::PhoneFriendRow(const FriendInfo& entry, const FriendRowLook& look,
                               const std::optional<AppActivity>& activity, const PhoneHomeActions& actions)
    : entry_(entry), look_(look), actions_(actions) {
  set_name("mobile-friend-" + entry.userId);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  row->set_margin_start(4);
  row->set_margin_end(4);
  row->set_margin_top(6);
  row->set_margin_bottom(6);
  row->pack_start(*Gtk::make_managed<ui::UserAvatar>(ui::UserAvatarData{entry.name, entry.avatarColor, entry.avatarImage, 44}),
                  false, false);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  Gtk::Label& name = line(entry.name, "q-phone-name");
  // Through the kit's colour parser, as everywhere a name is coloured: text that is no colour
  // gives the default cyan, never an unreadable or transparent name.
  name.set_markup(friends_ui::colouredNameMarkup(entry.name, entry.nameColor, true));
  texts->pack_start(name, false, false);
  texts->pack_start(line(look.status, "q-phone-grey"), false, false);
  auto* badge = Gtk::make_managed<ui::AppActivityBadge>(false);
  badge->set_no_show_all(true);
  texts->pack_start(*badge, false, false);
  texts->set_valign(Gtk::ALIGN_CENTER);
  row->pack_start(*texts, true, true);
  if (look.trailing == RowTrailing::requestButtons) {
    Gtk::Button& reject = iconButton("window-close-symbolic", "Reddet", "mobile-reject-" + entry.userId);
    // The handlers read the id from entry_, since the constructor's entry argument may be gone by
    // the time of a click.
    reject.signal_clicked().connect([this] { actions_.reject(entry_.userId); });
    Gtk::Button& accept = iconButton("object-select-symbolic", "Kabul et", "mobile-accept-" + entry.userId);
    accept.signal_clicked().connect([this] { actions_.accept(entry_.userId); });
    row->pack_start(reject, false, false);
    row->pack_start(accept, false, false);
  } else if (look.trailing == RowTrailing::chevron) {
    auto* chevron = Gtk::make_managed<Gtk::Image>();
    chevron->set_from_icon_name("go-next-symbolic", Gtk::ICON_SIZE_BUTTON);
    row->pack_start(*chevron, false, false);
  }
  add(*row);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  // The gesture lives only as long as something holds a reference to it, so press_ has to keep it
  // for the life of the row.
  press_ = Gtk::GestureLongPress::create(*this);
  press_->signal_pressed().connect([this](double, double) {
    pressedLong_ = true;
    longPress();
  });
  // Each press starts with the flag down. Returning false lets the event go on to other handlers.
  signal_button_press_event().connect([this](GdkEventButton*) {
    pressedLong_ = false;
    return false;
  });
  // A quick tap runs press (flag false), then release, which clicks. A held press runs press
  // (false), long press (true, profile opens), then release, which does nothing. Releases of
  // buttons other than the first are ignored.
  signal_button_release_event().connect([this](GdkEventButton* event) {
    if (event->button == 1 && !pressedLong_) click();
    return false;
  });
  show_all_children();
  // It shows itself only with a fresh activity; the list's show_all passes it by.
  badge->update(entry.online, activity);
}

// A row whose look does not open a chat ignores the tap, but its long press still opens the
// profile.
void PhoneFriendRow::click() {
  if (look_.opensChat) actions_.openChat(entry_);
}

void PhoneFriendRow::longPress() { actions_.openProfile(entry_); }

// Of the callbacks in actions, only openSettings may be empty; the others are called unchecked.
// The signal handlers capture this, so the view must stay at one address.
PhoneHomeView::PhoneHomeView(Gtk::Widget& rooms, int tab, PhoneHomeActions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), actions_(std::move(actions)), tab_(tab) {
  installPhoneStyles();
  set_name("mobile-home-flow");
  get_style_context()->add_class("q-phone-page");
  // The order of the labels sets the indices: 0 is the rooms tab, 1 the friends tab, as setTab
  // expects. A tap only reports the index through chooseTab; the page itself changes when setTab
  // is called.
  tabs_ = std::make_unique<ui::QuatrimaSegmentedSwitch>(
      std::vector<ui::QuatrimaTab>{{"Odalar", "view-grid-symbolic"}, {"Arkadaşlar", "system-users-symbolic"}}, tab,
      [this](int chosen) { actions_.chooseTab(chosen); }, 40, std::vector<ui::Argb>{0xFF12809A, 0xFF1AA7C4});
  account_.set_image_from_icon_name("avatar-default-symbolic", Gtk::ICON_SIZE_BUTTON);
  account_.set_relief(Gtk::RELIEF_NONE);
  account_.set_tooltip_text("Hesap menüsü");
  account_.set_name("mobile-account-menu");
  for (const AccountMenuEntry& entry : kAccountMenu) {
    // Each handler captures its own copy of the value. The same value ends the button's name,
    // which is how menuEntry finds it.
    const std::string value = entry.value;
    menuItems_.pack_start(menuItem(entry.text, std::string("mobile-menu-") + entry.value,
                                   [this, value] { actions_.accountMenu(value); }, menu_),
                          false, false);
  }
  menuItems_.set_border_width(6);
  // The popover is not a child of the bar, so the show_all_children call further down does not
  // reach these rows; they are shown here.
  menuItems_.show_all();
  menu_.add(menuItems_);
  menu_.get_style_context()->add_class("q-phone-menu");
  account_.set_popover(menu_);
  settings_.set_image_from_icon_name("emblem-system-symbolic", Gtk::ICON_SIZE_BUTTON);
  settings_.set_relief(Gtk::RELIEF_NONE);
  settings_.set_tooltip_text("Ayarlar");
  settings_.set_name("mobile-settings");
  settings_.signal_clicked().connect([this] {
    if (actions_.openSettings) actions_.openSettings();
  });
  // Decided once, at construction: without a callback the button is greyed out for good.
  settings_.set_sensitive(static_cast<bool>(actions_.openSettings));
  bar_.set_border_width(8);
  bar_.pack_start(*tabs_, true, true);
  bar_.pack_start(account_, false, false);
  bar_.pack_start(settings_, false, false);
  pack_start(bar_, false, false);

  auto& add = *Gtk::make_managed<Gtk::Button>("Arkadaş ekle");
  add.set_image_from_icon_name("contact-new-symbolic", Gtk::ICON_SIZE_BUTTON);
  add.set_always_show_image(true);
  add.set_name("add-friend-button");
  add.get_style_context()->add_class("q-filled");
  add.signal_clicked().connect([this] { actions_.addFriend(); });
  friends_.pack_start(add, false, false);
  search_.set_placeholder_text("Arkadaş veya kullanıcı ara");
  search_.set_icon_from_icon_name("system-search-symbolic", Gtk::ENTRY_ICON_PRIMARY);
  search_.set_margin_top(10);
  search_.set_name("mobile-friend-search");
  search_.signal_changed().connect([this] { actions_.searchChanged(search_.get_text()); });
  friends_.pack_start(search_, false, false);
  // With no horizontal scrolling, the list's minimum width becomes the page's minimum, which is
  // why the texts in the rows are ellipsized or wrapped.
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll_.set_margin_top(8);
  scroll_.add(list_);
  friends_.pack_start(scroll_, true, true);
  // The section is filled here but not yet put into list_; setFriends adds it when someone is
  // blocked. As it is a member and not rebuilt, it stays open or closed across refreshes.
  blockedSection_.set_label_widget(friends_ui::blockedSectionTitle());
  blockedSection_.set_expanded(false);
  blockedSection_.set_name("mobile-blocked-section");
  blockedSection_.add(blockedRows_);
  body_.add(friends_, "friends");
  body_.set_margin_start(12);
  body_.set_margin_end(12);
  body_.set_margin_top(12);
  pack_start(body_, true, true);
  show_all_children();
  // The room list shows what it chose to show itself (its forms move with its layout).
  body_.add(rooms, "rooms");
  rooms.show();
  // Has to come last: a stack switches by name only to a child that was already added and is
  // visible.
  setTab(tab);
}

// Brings the stored index, the switch and the visible page into step. Any index other than 1 shows
// the rooms.
void PhoneHomeView::setTab(int tab) {
  tab_ = tab;
  tabs_->setSelectedIndex(tab);
  body_.set_visible_child(tab == 1 ? "friends" : "rooms");
}

// Finds friend rows only; blocked people and suggestions are not in rows_. The pointer is good
// until the next setFriends, which deletes the rows.
PhoneFriendRow* PhoneHomeView::row(const std::string& userId) {
  for (auto& [id, row] : rows_) {
    if (id == userId) return row;
  }
  return nullptr;
}

Gtk::Button* PhoneHomeView::menuEntry(const std::string& value) { return namedChild(menuItems_, "mobile-menu-" + value); }

void PhoneHomeView::setFriends(const PhoneFriendsFacts& facts) {
  // The rows are few on a phone-size page and are made again only when what they show changed
  // (the binding compares first).
  if (blockedSection_.get_parent() != nullptr) list_.remove(blockedSection_);
  // The blocked section had to be taken out first: it is a member, and clear deletes whatever it
  // finds in the box.
  clear(list_);
  // These rows hang inside the blocked section, not directly in list_, so they need their own
  // clearing or each refresh would add them again.
  clear(blockedRows_);
  // The stored pointers refer to rows just deleted, so they must go before row() can be asked
  // again.
  rows_.clear();
  // Depends on the friend rows alone, so blocked people and suggestions can still follow this
  // text.
  if (facts.rows.empty()) {
    auto& empty = line(kNoFriendsText, "q-phone-grey");
    // Undoes the ellipsizing that line() sets, so the text can wrap. The tiny maximum width keeps
    // the label from asking for a wide page; it still fills the width it is given.
    empty.set_line_wrap(true);
    empty.set_ellipsize(Pango::ELLIPSIZE_NONE);
    empty.set_max_width_chars(1);
    empty.set_margin_start(24);
    empty.set_margin_end(24);
    empty.set_margin_top(24);
    list_.pack_start(empty, false, false);
  }
  for (std::size_t i = 0; i < facts.rows.size(); ++i) {
    const auto& [entry, look] = facts.rows[i];
    // Activities match rows by index, and the list may be shorter: with three rows and two
    // activities, row 2 gets none.
    const std::optional<AppActivity> activity = i < facts.activities.size() ? facts.activities[i] : std::nullopt;
    auto* row = Gtk::make_managed<PhoneFriendRow>(entry, look, activity, actions_);
    rows_.emplace_back(entry.userId, row);
    list_.pack_start(*row, false, false);
  }
  if (!facts.blocked.empty()) {
    for (const FriendInfo& entry : facts.blocked) {
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
      row->set_border_width(4);
      auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
      texts->pack_start(line(entry.name, "q-phone-name"), false, false);
      texts->pack_start(line("Engellendi", "q-phone-grey"), false, false);
      auto* unblock = Gtk::make_managed<Gtk::Button>("Engeli kaldır");
      unblock->set_relief(Gtk::RELIEF_NONE);
      unblock->set_name("mobile-unblock-" + entry.userId);
      // Captures the entry by value, because facts may be gone when the button is clicked.
      unblock->signal_clicked().connect([this, entry] { actions_.unblock(entry); });
      row->pack_start(*texts, true, true);
      row->pack_start(*unblock, false, false);
      blockedRows_.pack_start(*row, false, false);
    }
    list_.pack_start(blockedSection_, false, false);
  }
  for (const UserSuggestion& user : facts.suggestions) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    row->set_name("mobile-suggestion-" + user.userId);
    row->set_border_width(4);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    texts->pack_start(line(user.name, "q-phone-name"), false, false);
    texts->pack_start(line("@" + user.username, "q-phone-grey"), false, false);
    Gtk::Button& add = iconButton("contact-new-symbolic", "Arkadaş ekle", "mobile-add-" + user.userId);
    // The action gets the bare username; the @ is only for display, and the user id only names the
    // widgets.
    add.signal_clicked().connect([this, username = user.username] { actions_.addSuggested(username); });
    row->pack_start(*texts, true, true);
    row->pack_start(add, false, false);
    list_.pack_start(*row, false, false);
  }
  list_.show_all();
}

// From top to bottom: bar, search field, messages, pending box, transfer box, composer row. Only
// the message area expands, so the boxes below it take their height from it as they fill. Of the
// callbacks, only attach may be empty.
PhoneChatView::PhoneChatView(PhoneChatActions actions, friends_ui::LinkOpening links,
                             ui::UserAvatar::ProfileImageLoader loadImage)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      actions_(std::move(actions)),
      avatar_({"", "", "", 34}, std::move(loadImage)),
      messages_(std::move(links), kMessageGap, kMessageInset) {
  installPhoneStyles();
  set_name("mobile-friend-conversation");
  get_style_context()->add_class("q-phone-page");
  back_.set_image_from_icon_name("go-previous-symbolic", Gtk::ICON_SIZE_BUTTON);
  back_.set_relief(Gtk::RELIEF_NONE);
  back_.set_name("mobile-chat-back");
  back_.signal_clicked().connect([this] { actions_.back(); });
  auto* titleBox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  name_.set_xalign(0);
  name_.set_ellipsize(Pango::ELLIPSIZE_END);
  name_.get_style_context()->add_class("q-phone-title");
  presence_.set_xalign(0);
  presence_.set_name("mobile-chat-presence");
  texts->pack_start(name_, false, false);
  texts->pack_start(presence_, false, false);
  titleBox->pack_start(avatar_, false, false);
  titleBox->pack_start(*texts, true, true);
  // Avatar, name and presence form the content of a single button, so a tap on any of them opens
  // the profile.
  title_.add(*titleBox);
  title_.set_relief(Gtk::RELIEF_NONE);
  title_.set_name("mobile-chat-title");
  title_.signal_clicked().connect([this] { actions_.openProfile(); });
  call_.set_image_from_icon_name("call-start-symbolic", Gtk::ICON_SIZE_BUTTON);
  call_.set_relief(Gtk::RELIEF_NONE);
  call_.set_tooltip_text("Ara");
  call_.set_name("mobile-chat-call");
  call_.signal_clicked().connect([this] { actions_.call(); });
  menu_.set_image_from_icon_name("view-more-symbolic", Gtk::ICON_SIZE_BUTTON);
  menu_.set_relief(Gtk::RELIEF_NONE);
  menu_.set_name("mobile-chat-menu");
  auto* items = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  items->set_border_width(6);
  items->pack_start(menuItem("Mesaj ara", "mobile-chat-search", [this] { toggleSearch(); }, menuPopover_), false, false);
  items->pack_start(menuItem("Sohbeti sil", "mobile-chat-delete", [this] { actions_.deleteChat(); }, menuPopover_), false,
                    false);
  items->show_all();
  menuPopover_.add(*items);
  menuPopover_.get_style_context()->add_class("q-phone-menu");
  menu_.set_popover(menuPopover_);
  bar_.set_border_width(6);
  bar_.pack_start(back_, false, false);
  bar_.pack_start(title_, true, true);
  bar_.pack_start(call_, false, false);
  bar_.pack_start(menu_, false, false);
  pack_start(bar_, false, false);
  search_.set_placeholder_text("Mesaj ara");
  search_.set_icon_from_icon_name("system-search-symbolic", Gtk::ENTRY_ICON_PRIMARY);
  search_.set_margin_start(10);
  search_.set_margin_end(10);
  search_.set_name("mobile-chat-search-field");
  // Keeps the field hidden through the show_all_children call at the end; toggleSearch then uses
  // its visibility as the search state.
  search_.set_no_show_all(true);
  search_.signal_changed().connect([this] { actions_.searchChanged(search_.get_text()); });
  pack_start(search_, false, false);
  empty_.set_name("mobile-chat-empty");
  empty_.get_style_context()->add_class("q-phone-grey");
  // Anchored at the bottom: the chat opens at the newest message and keeps it in view until the
  // user scrolls up.
  messages_.anchorAtEnd();
  area_.add(empty_, "empty");
  area_.add(messages_, "messages");
  area_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
  // The messages sit over the kit's chat background, the desktop direct chat's wallpaper.
  background_ = std::make_unique<ui::ChatBackground>(area_);
  pack_start(*background_, true, true);
  pack_start(pending_, false, false);
  pack_start(transfers_, false, false);
  attach_.set_image_from_icon_name("mail-attachment-symbolic", Gtk::ICON_SIZE_BUTTON);
  attach_.set_relief(Gtk::RELIEF_NONE);
  attach_.set_tooltip_text("Dosya gönder");
  attach_.set_name("mobile-chat-attach");
  attach_.signal_clicked().connect([this] {
    if (actions_.attach) actions_.attach();
  });
  attach_.set_valign(Gtk::ALIGN_END);
  composer_.set_name("mobile-chat-composer");
  // One line sits level with the buttons; more lines grow the row, the buttons stay at its foot.
  composer_.set_valign(Gtk::ALIGN_CENTER);
  // Submitting from the composer and clicking the send button take the same path. The text is
  // passed as it stands, even when empty, and is not cleared here.
  composer_.signalSubmit().connect([this] { actions_.send(composer_.text()); });
  send_.set_image_from_icon_name("mail-send-symbolic", Gtk::ICON_SIZE_BUTTON);
  send_.set_tooltip_text("Gönder");
  send_.set_name("mobile-chat-send");
  send_.get_style_context()->add_class("q-filled");
  send_.set_valign(Gtk::ALIGN_END);
  send_.signal_clicked().connect([this] { actions_.send(composer_.text()); });
  composerRow_.set_margin_start(4);
  composerRow_.set_margin_top(6);
  composerRow_.set_margin_end(8);
  composerRow_.set_margin_bottom(8);
  composerRow_.pack_start(attach_, false, false);
  composerRow_.pack_start(composer_, true, true);
  composerRow_.pack_start(send_, false, false);
  pack_start(composerRow_, false, false);
  show_all_children();
}

// Takes the part of the name after mobile-chat-, here search or delete; other values give null.
Gtk::Button* PhoneChatView::menuEntry(const std::string& value) {
  auto* items = dynamic_cast<Gtk::Container*>(menuPopover_.get_child());
  return items == nullptr ? nullptr : namedChild(*items, "mobile-chat-" + value);
}

// The field must be visible before it can take the focus. On hiding, emptying it fires the change
// signal, so searchChanged receives an empty text and a hidden field leaves no filter behind.
void PhoneChatView::toggleSearch() {
  const bool showing = !search_.get_visible();
  search_.set_visible(showing);
  if (showing) {
    search_.grab_focus();
  } else {
    search_.set_text("");
  }
}

void PhoneChatView::setLook(const ChatPageLook& look) {
  avatar_.update({look.shown.name, look.shown.avatarColor, look.shown.avatarImage, 34});
  name_.set_text(look.shown.name);
  presence_.set_text(look.presence);
  auto style = presence_.get_style_context();
  // Both classes are removed first because they would add up. Going from offline to online without
  // this, the label would carry both, and the offline rule, later in the stylesheet, would keep it
  // grey.
  style->remove_class("q-phone-online");
  style->remove_class("q-phone-offline");
  style->add_class(look.presenceOnline ? "q-phone-online" : "q-phone-offline");
  call_.set_sensitive(look.canCall);
  // Needs both the look's permission and a callback, so a later look cannot enable a button that
  // does nothing.
  attach_.set_sensitive(look.canAttach && static_cast<bool>(actions_.attach));
  composer_.set_sensitive(look.canCompose);
  send_.set_sensitive(look.canCompose);
}

void PhoneChatView::setMessages(const std::string& conversation, const FriendMessageList& messages,
                                friends_ui::MessageFilter filter, const std::optional<std::string>& ownUserId,
                                const char* emptyText) {
  messages_.setMessages(conversation, messages, std::move(filter), ownUserId);
  // Counted after the filter is applied: a chat with five messages, none matching the search,
  // shows the empty text. The messages must therefore be set first.
  const bool anyShown = messages_.shownCount() > 0;
  if (!anyShown && empty_.get_text() != emptyText) empty_.set_text(emptyText);
  // The casts give both branches one common type, which the conditional needs to yield a reference
  // to either widget.
  Gtk::Widget& wanted = anyShown ? static_cast<Gtk::Widget&>(messages_) : static_cast<Gtk::Widget&>(empty_);
  if (area_.get_visible_child() != &wanted) area_.set_visible_child(wanted);
}

}  // namespace quatrima::phone
