/*
 * Draws the friend list through row widgets that are created empty and then bound to an entry by
 * index. setFriends() passes the stored list, the new one and the user id as key to showRows(),
 * and the bind callback reads the entry out of friends_. Each row remembers the entry it last
 * showed, so binding it again touches only the parts that differ.
 */
#include "app/screens/home/views/friend_rows_view.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "app/components/user_avatar.h"
#include "app/screens/home/views/home_styles.h"
#include "app/screens/home/views/row_updates.h"

namespace quatrima::home {

namespace {

constexpr int kRowHeight = 52;
constexpr int kRowGap = 4;

class FriendRow : public Gtk::Box {
 public:
  FriendRow() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12), avatar_(ui::UserAvatarData{"", "", "", 36}) {
    addClass(*this, "q-friend-row");
    avatar_.set_size_request(36, 36);
    avatar_.set_valign(Gtk::ALIGN_CENTER);
    name_.set_xalign(0);
    name_.set_ellipsize(Pango::ELLIPSIZE_END);
    addClass(name_, "q-friend-name");
    handle_.set_xalign(0);
    handle_.set_ellipsize(Pango::ELLIPSIZE_END);
    addClass(handle_, "q-friend-handle");
    text_.set_valign(Gtk::ALIGN_CENTER);
    text_.pack_start(name_, false, false);
    text_.pack_start(handle_, false, false);
    dot_.set_text("●");
    dot_.set_valign(Gtk::ALIGN_CENTER);
    pack_start(avatar_, false, false);
    pack_start(text_, true, true);
    pack_start(dot_, false, false);
    show_all();
  }

  void show(const FriendInfo& entry) {
    if (shown_ && *shown_ == entry) return;
    // shown_ is empty until the first bind, so a new row sets every part. Later, a friend who only
    // comes online gets new dot classes and keeps the avatar and both labels.
    if (!shown_ || shown_->name != entry.name || shown_->avatarColor != entry.avatarColor ||
        shown_->avatarImage != entry.avatarImage) {
      avatar_.update(ui::UserAvatarData{entry.name, entry.avatarColor, entry.avatarImage, 36});
    }
    if (!shown_ || shown_->name != entry.name) name_.set_text(entry.name);
    if (!shown_ || shown_->username != entry.username) handle_.set_text("@" + entry.username);
    if (!shown_ || shown_->online != entry.online) {
      setClass(dot_, "q-friend-online", entry.online);
      setClass(dot_, "q-friend-offline", !entry.online);
    }
    // The widget name follows the bound friend, because the same row can be bound to another one
    // later.
    set_name("friend-" + entry.userId);
    shown_ = entry;
  }

 private:
  std::optional<FriendInfo> shown_;
  ui::UserAvatar avatar_;
  Gtk::Box text_{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label name_;
  Gtk::Label handle_;
  Gtk::Label dot_;
};

}  // namespace

// The bind callback indexes friends_ without a range check, so rows_ must not ask for more rows
// than the list holds.
FriendRowsView::FriendRowsView()
    : rows_(kRowHeight, kRowGap, [] { return Gtk::manage(new FriendRow()); },
            [this](Gtk::Widget& row, std::size_t index) { static_cast<FriendRow&>(row).show(friends_[index]); }) {
  installHomeStyles();
  // There is no sideways scrolling; names and handles too long for the row end in an ellipsis.
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  add(rows_);
  rows_.followAdjustment(get_vadjustment());
  show_all();
}

void FriendRowsView::setFriends(std::vector<FriendInfo> friends) {
  showRows(rows_, friends_, std::move(friends), shownOnce_,
           [](const FriendInfo& entry) -> const std::string& { return entry.userId; });
}

}  // namespace quatrima::home
