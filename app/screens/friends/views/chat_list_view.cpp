/*
 * Shows the chat list as a search field above a scrolled list of reusable rows. setRows takes the
 * finished rows, and the list asks back for a widget to create or for one to fill from rows_ at a
 * given index. Clicks, clearing and search edits go out through the actions; the view does not
 * filter by itself, so the owner answers a search change with a new setRows.
 */
#include "app/screens/friends/views/chat_list_view.h"

#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>

#include "app/components/user_avatar.h"
#include "app/screens/friends/logic/friend_rules.h"
#include "app/screens/friends/views/friend_row_metrics.h"
#include "app/screens/friends/views/friends_styles.h"
#include "app/screens/home/views/home_styles.h"
#include "app/screens/home/views/row_updates.h"

namespace quatrima::friends_ui {

namespace {

constexpr int kRowHeight = 60;

// One row widget that can be given different chats over time. Its handlers are connected once and
// read the user id from shown_ at the moment of the click, so they act on the chat the row shows
// then.
class ChatRow : public Gtk::EventBox {
 public:
  explicit ChatRow(const ChatListActions& actions) : actions_(actions), avatar_(ui::UserAvatarData{"", "", "", kAvatarSize}) {
    // Without a visible window the event box still receives clicks but paints no background over
    // the card styling of box_.
    set_visible_window(false);
    add_events(Gdk::BUTTON_RELEASE_MASK);
    signal_button_release_event().connect([this](GdkEventButton* event) {
      // Returning false passes the event on, as for other mouse buttons or a row not filled yet.
      if (event->button != 1 || !shown_ || !actions_.open) return false;
      actions_.open(shown_->userId);
      return true;
    });
    home::addClass(box_, "q-friend-card");
    avatar_.set_size_request(kAvatarSize, kAvatarSize);
    avatar_.set_valign(Gtk::ALIGN_CENTER);
    name_.set_xalign(0);
    name_.set_ellipsize(Pango::ELLIPSIZE_END);
    home::addClass(name_, "q-friend-name");
    count_.set_xalign(0);
    home::addClass(count_, "q-friend-subtitle");
    text_.set_valign(Gtk::ALIGN_CENTER);
    text_.pack_start(name_, false, false);
    text_.pack_start(count_, false, false);
    clear_.set_image_from_icon_name("user-trash-symbolic", Gtk::ICON_SIZE_BUTTON);
    clear_.set_tooltip_text("Sohbeti sil");
    clear_.set_relief(Gtk::RELIEF_NONE);
    clear_.set_valign(Gtk::ALIGN_CENTER);
    home::addClass(clear_, "q-reject");
    // At once, without a question.
    clear_.signal_clicked().connect([this] {
      if (shown_ && actions_.clear) actions_.clear(shown_->userId);
    });
    box_.pack_start(avatar_, false, false);
    box_.pack_start(text_, true, true);
    box_.pack_start(clear_, false, false);
    add(box_);
    show_all();
  }

  void show(const ChatListRow& row) {
    // shown_ is empty before the first fill and so differs from any row, which makes the first
    // call set everything.
    if (shown_ == row) return;
    if (!shown_ || shown_->name != row.name || shown_->avatarColor != row.avatarColor ||
        shown_->avatarImage != row.avatarImage) {
      avatar_.update(ui::UserAvatarData{row.name, row.avatarColor, row.avatarImage, kAvatarSize});
      name_.set_text(row.name);
    }
    // A new message changes only the count; the rest is set only when it changed, as setting a
    // widget's name or class costs (a property notification, a style lookup) even when unchanged.
    if (!shown_ || shown_->loadedMessages != row.loadedMessages) count_.set_text(chatListSubtitle(row.loadedMessages));
    if (!shown_ || shown_->selected != row.selected) home::setClass(box_, "selected", row.selected);
    if (!shown_ || shown_->userId != row.userId) {
      set_name("chat-" + row.userId);
      clear_.set_name("clear-chat-" + row.userId);
    }
    // Stored last, because the checks above compare against the row shown before.
    shown_ = row;
  }

 private:
  // Refers to the actions of the owning ChatListView, so a row must not outlive that view.
  const ChatListActions& actions_;
  std::optional<ChatListRow> shown_;
  Gtk::Box box_{Gtk::ORIENTATION_HORIZONTAL, 12};
  ui::UserAvatar avatar_;
  Gtk::Box text_{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label name_;
  Gtk::Label count_;
  Gtk::Button clear_;
};

}  // namespace

// The callbacks capture this and use actions_ and rows_ whenever the list needs a row. The cast to
// ChatRow holds because the first callback creates no other type, and Gtk::manage leaves deleting
// the row to its container.
ChatListView::ChatListView(ChatListActions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10),
      actions_(std::move(actions)),
      list_(kRowHeight, kRowGap, [this] { return Gtk::manage(new ChatRow(actions_)); },
            [this](Gtk::Widget& row, std::size_t index) { static_cast<ChatRow&>(row).show(rows_[index]); }) {
  installFriendsStyles();
  search_.set_placeholder_text("Sohbet ara");
  search_.set_icon_from_icon_name("system-search-symbolic");
  search_.set_width_chars(4);
  search_.set_name("chat-search");
  home::addClass(search_, "q-friends-search");
  search_.signal_changed().connect([this] {
    if (actions_.searchChanged) actions_.searchChanged();
  });
  pack_start(search_, false, false);
  // Keeps show_all from revealing the empty text; setRows alone decides when it shows.
  empty_.set_no_show_all(true);
  empty_.set_xalign(0);
  home::addClass(empty_, "q-friends-empty");
  pack_start(empty_, false, false);
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll_.add(list_);
  // The list follows the scroll position to know which rows are in sight.
  list_.followAdjustment(scroll_.get_vadjustment());
  pack_start(scroll_, true, true);
  show_all();
}

void ChatListView::setRows(std::vector<ChatListRow> rows) {
  // Must read rows before the next statement moves it away.
  empty_.set_visible(rows.empty());
  // The key function names its return type so that it returns a reference to the id and not a
  // copy.
  home::showRows(list_, rows_, std::move(rows), shownOnce_, [](const ChatListRow& row) -> const std::string& { return row.userId; });
}

}  // namespace quatrima::friends_ui
