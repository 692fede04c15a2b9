/*
 * Builds the friend column and fills it through setFriends and setSuggestions, which take finished
 * lists. Friends go into a virtual row list that makes FriendRow widgets through a callback and
 * binds them by index into listed_; suggestions and blocked people use kept widgets that are
 * refilled, and hidden when spare. Clicks run the other way: a handler looks up the data held at
 * that moment and calls the matching function in actions_, if one was given.
 */
#include "app/screens/friends/views/friend_list_view.h"

#include <gtkmm/image.h>

#include "app/components/user_avatar.h"
#include "app/screens/friends/views/friend_row_metrics.h"
#include "app/screens/friends/views/friends_styles.h"
#include "app/screens/home/views/home_styles.h"
#include "app/screens/home/views/row_updates.h"

namespace quatrima::friends_ui {

// The box is managed and has no owner yet, so the caller must put it into a container, which then
// destroys it. Each call makes a new title, since a widget can have only one parent.
Gtk::Widget& blockedSectionTitle() {
  auto* title = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  title->pack_start(*Gtk::manage(new Gtk::Image("action-unavailable-symbolic", Gtk::ICON_SIZE_MENU)), false, false);
  title->pack_start(*Gtk::manage(new Gtk::Label("Engellenenler")), false, false);
  title->show_all();
  return *title;
}

// One suggestion: avatar, name, "@username" and "Ekle".
struct FriendListView::SuggestionCard {
  Gtk::Box box{Gtk::ORIENTATION_HORIZONTAL, 10};
  ui::UserAvatar avatar{ui::UserAvatarData{"", "", "", kAvatarSize}};
  Gtk::Box text{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label name;
  Gtk::Label handle;
  Gtk::Button add{"Ekle"};
  // The suggestion the widgets display now; empty until the first show().
  std::optional<UserSuggestion> shown;

  SuggestionCard() {
    home::addClass(box, "q-suggestion-card");
    avatar.set_size_request(kAvatarSize, kAvatarSize);
    name.set_xalign(0);
    name.set_ellipsize(Pango::ELLIPSIZE_END);
    home::addClass(name, "q-friend-name");
    handle.set_xalign(0);
    handle.set_ellipsize(Pango::ELLIPSIZE_END);
    home::addClass(handle, "q-friend-handle");
    text.set_valign(Gtk::ALIGN_CENTER);
    text.pack_start(name, false, false);
    text.pack_start(handle, false, false);
    add.set_valign(Gtk::ALIGN_CENTER);
    box.pack_start(avatar, false, false);
    box.pack_start(text, true, true);
    box.pack_start(add, false, false);
    box.show_all();
    // Set after show_all(), which does nothing on a widget with this flag. From here on the card's
    // visibility is up to setSuggestions, and a show_all() on a parent cannot bring back a spare
    // card.
    box.set_no_show_all(true);
  }

  void show(const UserSuggestion& suggestion) {
    // An empty optional equals no suggestion, so the first call fills the card; later an equal
    // suggestion leaves the widgets untouched.
    if (shown == suggestion) return;
    avatar.update(ui::UserAvatarData{suggestion.name, suggestion.avatarColor, suggestion.avatarImage, kAvatarSize});
    name.set_text(suggestion.name);
    handle.set_text("@" + suggestion.username);
    box.set_name("suggestion-" + suggestion.userId);
    shown = suggestion;
  }
};

// The rows keep a reference to actions_.rows instead of a copy. That holds because actions_ is
// declared before rows_ and blockedRows_, so it is built before them and destroyed after them.
FriendListView::FriendListView(FriendListActions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10),
      actions_(std::move(actions)),
      rows_(kFriendRowHeight, kRowGap, [this] { return Gtk::manage(new FriendRow(actions_.rows)); },
            [this](Gtk::Widget& row, std::size_t index) { static_cast<FriendRow&>(row).show(listed_[index]); }) {
  installFriendsStyles();
  add_.set_label("Arkadaş ekle");
  add_.set_image_from_icon_name("contact-new-symbolic", Gtk::ICON_SIZE_BUTTON);
  add_.set_always_show_image(true);
  add_.set_name("add-friend-button");
  home::addClass(add_, "q-friends-add");
  add_.set_sensitive(static_cast<bool>(actions_.openAddFriend));
  add_.signal_clicked().connect([this] {
    if (actions_.openAddFriend) actions_.openAddFriend();
  });
  pack_start(add_, false, false);

  search_.set_placeholder_text("Kullanıcı ara");
  search_.set_icon_from_icon_name("system-search-symbolic");
  search_.set_width_chars(4);
  search_.set_name("user-search");
  home::addClass(search_, "q-friends-search");
  // At once on every change, also when the field becomes empty.
  search_.signal_changed().connect([this] {
    if (actions_.search) actions_.search(search_.get_text());
  });
  pack_start(search_, false, false);

  // The cards are made once and each handler keeps only its position. A click reads
  // suggestions_[i] at that moment, so a refilled card adds the person it shows now; the bounds
  // check covers a position the current list no longer reaches.
  for (std::size_t i = 0; i < kShownSuggestions; ++i) {
    auto card = std::make_unique<SuggestionCard>();
    card->add.signal_clicked().connect([this, i] {
      if (i < suggestions_.size() && actions_.addSuggestion) actions_.addSuggestion(suggestions_[i]);
    });
    suggestionBox_.pack_start(card->box, false, false);
    suggestionCards_.push_back(std::move(card));
  }
  // Keeps the show_all() below from showing the box before there are suggestions.
  suggestionBox_.set_no_show_all(true);
  pack_start(suggestionBox_, false, false);

  empty_.set_line_wrap(true);
  empty_.set_xalign(0);
  empty_.set_no_show_all(true);
  home::addClass(empty_, "q-friends-empty");
  column_.pack_start(empty_, false, false);
  column_.pack_start(rows_, false, false);
  blockedSection_.set_label_widget(blockedSectionTitle());
  blockedSection_.set_expanded(false);
  blockedSection_.set_name("blocked-people");
  blockedSection_.add(blockedBox_);
  blockedSection_.set_no_show_all(true);
  column_.pack_start(blockedSection_, false, false);
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll_.add(column_);
  // The rows share column_ with the empty text and the blocked section, so they do not scroll
  // themselves. They follow the outer window's adjustment to learn which part is in sight.
  rows_.followAdjustment(scroll_.get_vadjustment());
  pack_start(scroll_, true, true);
  show_all();
  // show_all() skips the blocked section because of its no-show-all flag and so never reaches this
  // box. Without its own show() the section would open with nothing in it.
  blockedBox_.show();
}

// Defined here because destroying the unique_ptr cards needs the complete SuggestionCard, which
// the header only declares.
FriendListView::~FriendListView() = default;

void FriendListView::setFriends(std::vector<FriendRowData> listed, std::vector<FriendRowData> blocked, bool anyEntry) {
  empty_.set_visible(!anyEntry);
  // The bind callback reads listed_ by index, so the old list, the new one and the rows are handed
  // over together; the user id is the key of an entry.
  home::showRows(rows_, listed_, std::move(listed), shownOnce_,
           [](const FriendRowData& row) -> const std::string& { return row.entry.userId; });
  // The blocked people are few: one kept row each, more made as needed.
  blocked_ = std::move(blocked);
  // Rows are added but never removed. With three people blocked and then one, three rows remain:
  // the first is refilled, the other two are hidden and wait for reuse.
  while (blockedRows_.size() < blocked_.size()) {
    blockedRows_.push_back(std::make_unique<FriendRow>(actions_.rows));
    blockedBox_.pack_start(*blockedRows_.back(), false, false);
  }
  for (std::size_t i = 0; i < blockedRows_.size(); ++i) {
    const bool used = i < blocked_.size();
    if (used) blockedRows_[i]->show(blocked_[i]);
    blockedRows_[i]->set_visible(used);
  }
  blockedSection_.set_visible(!blocked_.empty());
}

void FriendListView::setSuggestions(const std::vector<UserSuggestion>& shown) {
  suggestions_ = shown;
  // With two suggestions, cards 0 and 1 are filled and shown and the rest hidden. Suggestions
  // beyond the number of cards are kept in suggestions_ but have no card.
  for (std::size_t i = 0; i < suggestionCards_.size(); ++i) {
    const bool used = i < suggestions_.size();
    if (used) suggestionCards_[i]->show(suggestions_[i]);
    suggestionCards_[i]->box.set_visible(used);
  }
  suggestionBox_.set_visible(!suggestions_.empty());
}

// Throws std::out_of_range past the last card. A hidden card's button can still be fetched.
Gtk::Button& FriendListView::suggestionAddButton(std::size_t index) { return suggestionCards_.at(index)->add; }

}  // namespace quatrima::friends_ui
