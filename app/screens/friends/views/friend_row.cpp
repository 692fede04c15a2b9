/*
 * Shows one friend, request or blocked person in a widget that is built once and then refilled.
 * The constructor lays out the controls for all the cases, and show() picks the visible ones and
 * updates what changed against the copy in shown_. The click handlers read that same copy, so they
 * act on the entry displayed at the time of the click and do nothing before the first show().
 */
#include "app/screens/friends/views/friend_row.h"

#include "app/screens/friends/views/friend_row_metrics.h"
#include "app/screens/friends/views/friends_styles.h"
#include "app/screens/home/views/home_styles.h"

namespace quatrima::friends_ui {

namespace {

bool primaryRelease(GdkEventButton* event) { return event->button == 1; }

}  // namespace

// Only a reference to the actions is kept, so they must outlive the row.
FriendRow::FriendRow(const FriendRowActions& actions)
    : actions_(actions), avatar_(ui::UserAvatarData{"", "", "", kAvatarSize}) {
  installFriendsStyles();
  // Without a visible window the event box only catches input and paints nothing; the card's look
  // comes from the style class on box_.
  set_visible_window(false);
  add_events(Gdk::BUTTON_RELEASE_MASK);
  signal_button_release_event().connect([this](GdkEventButton* event) {
    // Returning false passes other mouse buttons on to the parent widgets.
    if (!primaryRelease(event)) return false;
    click();
    return true;
  });
  home::addClass(box_, "q-friend-card");
  avatar_.set_size_request(kAvatarSize, kAvatarSize);
  avatarArea_.set_visible_window(false);
  avatarArea_.set_valign(Gtk::ALIGN_CENTER);
  avatarArea_.add_events(Gdk::BUTTON_RELEASE_MASK);
  avatarArea_.add(avatar_);
  avatarArea_.signal_button_release_event().connect([this](GdkEventButton* event) {
    // Any kind of entry opens its profile, a request too.
    if (!primaryRelease(event) || !shown_ || !actions_.openProfile) return false;
    actions_.openProfile(shown_->entry.userId);
    return true;
  });
  name_.set_xalign(0);
  name_.set_ellipsize(Pango::ELLIPSIZE_END);
  home::addClass(name_, "q-friend-name");
  subtitle_.set_xalign(0);
  subtitle_.set_ellipsize(Pango::ELLIPSIZE_END);
  home::addClass(subtitle_, "q-friend-subtitle");
  text_.set_valign(Gtk::ALIGN_CENTER);
  text_.pack_start(name_, false, false);
  text_.pack_start(subtitle_, false, false);
  text_.pack_start(badge_, false, false);
  reject_.set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_BUTTON);
  reject_.set_tooltip_text("Reddet");
  home::addClass(reject_, "q-reject");
  accept_.set_image_from_icon_name("object-select-symbolic", Gtk::ICON_SIZE_BUTTON);
  accept_.set_tooltip_text("Kabul et");
  home::addClass(accept_, "q-accept");
  home::addClass(waiting_, "q-friend-waiting");
  unblock_.set_relief(Gtk::RELIEF_NONE);
  // The end controls stay hidden through the show_all() below; show() alone decides which of them
  // appear.
  for (Gtk::Widget* end : std::initializer_list<Gtk::Widget*>{&reject_, &accept_, &waiting_, &unblock_}) {
    end->set_valign(Gtk::ALIGN_CENTER);
    end->set_no_show_all(true);
  }
  reject_.signal_clicked().connect([this] {
    if (shown_ && actions_.reject) actions_.reject(shown_->entry.userId);
  });
  accept_.signal_clicked().connect([this] {
    if (shown_ && actions_.accept) actions_.accept(shown_->entry.userId);
  });
  unblock_.signal_clicked().connect([this] {
    if (shown_ && actions_.unblock) actions_.unblock(shown_->entry.userId, shown_->entry.name);
  });
  box_.pack_start(avatarArea_, false, false);
  box_.pack_start(text_, true, true);
  box_.pack_start(reject_, false, false);
  box_.pack_start(accept_, false, false);
  box_.pack_start(waiting_, false, false);
  box_.pack_start(unblock_, false, false);
  add(box_);
  show_all();
}

void FriendRow::click() {
  // Blocked is checked apart from the look, so a blocked person's row opens no chat even if its
  // look says opensChat.
  if (!shown_ || shown_->blocked || !shown_->look.opensChat || !actions_.openChat) return;
  actions_.openChat(shown_->entry.userId);
}

void FriendRow::show(const FriendRowData& data) {
  if (shown_ && *shown_ == data) return;
  const FriendInfo& entry = data.entry;
  // Points into shown_, so shown_ may be overwritten only at the very end, once all comparisons
  // with the old entry are done. It is null on the first call, which then sets everything.
  const FriendInfo* before = shown_ ? &shown_->entry : nullptr;
  if (!before || before->name != entry.name || before->avatarColor != entry.avatarColor ||
      before->avatarImage != entry.avatarImage) {
    avatar_.update(ui::UserAvatarData{entry.name, entry.avatarColor, entry.avatarImage, kAvatarSize});
  }
  // The colour is part of the markup, so a new colour rebuilds the label even when the name is the
  // same.
  if (!before || before->name != entry.name || before->nameColor != entry.nameColor) {
    name_.set_markup(colouredNameMarkup(entry.name, entry.nameColor, false));
  }
  const std::string subtitle = data.blocked ? "Engellendi" : data.look.subtitle;
  if (subtitle_.get_text() != subtitle) subtitle_.set_text(subtitle);
  home::setClass(subtitle_, "q-blocked-subtitle", data.blocked);
  // A blocked person is given to the badge as offline and without activity, whatever the data
  // holds.
  badge_.update(entry.online && !data.blocked, data.blocked ? std::nullopt : data.activity);
  // Blocked overrides the look: a blocked entry whose look asks for answer buttons still shows
  // only the unblock button. Otherwise answerButtons shows both buttons, waiting shows the label,
  // and other values leave the end empty.
  reject_.set_visible(!data.blocked && data.look.trailing == FriendTrailing::answerButtons);
  accept_.set_visible(!data.blocked && data.look.trailing == FriendTrailing::answerButtons);
  waiting_.set_visible(!data.blocked && data.look.trailing == FriendTrailing::waiting);
  unblock_.set_visible(data.blocked);
  unblock_.set_sensitive(static_cast<bool>(actions_.unblock));
  home::setClass(box_, "selected", data.look.selected && !data.blocked);
  set_name((data.blocked ? "blocked-" : "friend-") + entry.userId);
  shown_ = data;
}

}  // namespace quatrima::friends_ui
