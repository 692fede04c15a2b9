/*
 * Joins the list column and the chat card and rearranges them between side by side and stacked.
 * The switch calls setListTab, which flips the stack between the two lists, and code may call it
 * too. When stacked, each size allocation queues one idle call to placeChat, which derives the
 * card's height from the panel's own.
 */
#include "app/screens/friends/views/friends_panel_view.h"

#include <glibmm/main.h>

#include "app/screens/friends/logic/friend_rules.h"
#include "app/screens/friends/views/friends_styles.h"

namespace quatrima::friends_ui {

namespace {

constexpr int kColumnWidth = 270;
constexpr int kSideGap = 18;
constexpr int kStackGap = 12;

}  // namespace

FriendsPanelView::FriendsPanelView(FriendsPanelActions actions)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, kSideGap),
      friendList_(std::move(actions.friendList)),
      chatList_(std::move(actions.chatList)),
      chat_(std::move(actions.chat), std::move(actions.links)) {
  installFriendsStyles();
  set_name("friends-panel");
  switch_ = std::make_unique<ui::QuatrimaSegmentedSwitch>(
      std::vector<ui::QuatrimaTab>{{"Arkadaşlar", "system-users-symbolic"}, {"Sohbetler", "user-available-symbolic"}},
      listTab_, [this](int index) { setListTab(index); }, 38, std::vector<ui::Argb>{0xFF55E7FF, 0xFF74BAFF});
  column_.pack_start(*switch_, false, false);
  lists_.add(friendList_, "friends");
  lists_.add(chatList_, "chats");
  lists_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
  column_.pack_start(lists_, true, true);
  column_.set_size_request(kColumnWidth, -1);
  pack_start(column_, false, false);
  pack_start(chat_, true, true);
  show_all();
  // Comes after show_all() because a Gtk::Stack does not switch to a child that is still hidden.
  setListTab(0);
  // The stacked card's height follows the space the panel gets.
  signal_size_allocate().connect([this](Gtk::Allocation&) {
    if (!compact_) return;
    // Asking for a new size in the middle of an allocation is unreliable in GTK, so it waits for
    // the idle loop. Dropping the earlier idle call first leaves one pending however many
    // allocations arrive.
    placeIdle_.disconnect();
    placeIdle_ = Glib::signal_idle().connect([this] {
      placeChat();
      return false;
    });
  });
}

// The idle callback uses this panel, so it must not run after the panel is gone.
FriendsPanelView::~FriendsPanelView() { placeIdle_.disconnect(); }

void FriendsPanelView::setListTab(int tab) {
  // Values other than 1 select the friend list, so listTab_ is always 0 or 1.
  listTab_ = tab == 1 ? 1 : 0;
  lists_.set_visible_child(listTab_ == 1 ? static_cast<Gtk::Widget&>(chatList_) : static_cast<Gtk::Widget&>(friendList_));
  if (switch_->selectedIndex() != listTab_) switch_->setSelectedIndex(listTab_);
}

void FriendsPanelView::setCompact(bool compact) {
  if (compact == compact_) return;
  compact_ = compact;
  set_orientation(compact ? Gtk::ORIENTATION_VERTICAL : Gtk::ORIENTATION_HORIZONTAL);
  set_spacing(compact ? kStackGap : kSideGap);
  column_.set_size_request(compact ? -1 : kColumnWidth, -1);
  // The spare height goes to one child only: the column when stacked, the chat card when side by
  // side.
  child_property_expand(column_) = compact;
  child_property_fill(column_) = compact;
  child_property_expand(chat_) = !compact;
  child_property_fill(chat_) = !compact;
  placeChat();
}

void FriendsPanelView::placeChat() {
  // The gap between column and card is taken off first: a panel 700 px high passes 688 on. Side by
  // side, -1 drops the fixed height.
  const int height = compact_ ? stackedChatHeight(get_allocated_height() - kStackGap) : -1;
  int width = 0;
  int current = 0;
  chat_.get_size_request(width, current);
  // Set only on a change, so the allocation that follows does not lead to another resize.
  if (current != height) chat_.set_size_request(-1, height);
}

}  // namespace quatrima::friends_ui
