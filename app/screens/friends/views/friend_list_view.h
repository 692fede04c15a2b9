// The friend list column: "Arkadaş ekle", the user search ("Kullanıcı ara", every change is a
// search), up to five suggestions with "Ekle", then in one scrolling column the friends and
// requests (only the rows in sight built) and the closed "Engellenenler" section of blocked
// people.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/expander.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/components/virtual_rows.h"
#include "app/models/user_suggestion.h"
#include "app/screens/friends/views/friend_row.h"

namespace quatrima::friends_ui {

// The blocked people's section title: a block icon and "Engellenenler" (the phone-size friends
// page shows the same).
Gtk::Widget& blockedSectionTitle();

struct FriendListActions {
  FriendRowActions rows;
  // Empty: the button stays off.
  std::function<void()> openAddFriend;
  std::function<void(const std::string& text)> search;
  std::function<void(const UserSuggestion& suggestion)> addSuggestion;
};

class FriendListView : public Gtk::Box {
 public:
  explicit FriendListView(FriendListActions actions);
  ~FriendListView() override;

  // `anyEntry` is false when the friend list is empty (the blocked people count as entries).
  void setFriends(std::vector<FriendRowData> listed, std::vector<FriendRowData> blocked, bool anyEntry);
  void setSuggestions(const std::vector<UserSuggestion>& shown);

  const std::vector<FriendRowData>& listed() const { return listed_; }
  const std::vector<FriendRowData>& blocked() const { return blocked_; }
  ui::VirtualRows& rows() { return rows_; }
  FriendRow* rowShowing(std::size_t index) const { return static_cast<FriendRow*>(rows_.rowShowing(index)); }
  FriendRow& blockedRow(std::size_t index) { return *blockedRows_.at(index); }
  Gtk::Button& addFriendButton() { return add_; }
  Gtk::Entry& searchField() { return search_; }
  Gtk::Expander& blockedSection() { return blockedSection_; }
  Gtk::Label& emptyText() { return empty_; }
  std::size_t suggestionsShown() const { return suggestions_.size(); }
  Gtk::Button& suggestionAddButton(std::size_t index);

 private:
  struct SuggestionCard;

  FriendListActions actions_;
  std::vector<FriendRowData> listed_;
  std::vector<FriendRowData> blocked_;
  std::vector<UserSuggestion> suggestions_;
  bool shownOnce_ = false;
  Gtk::Button add_;
  Gtk::Entry search_;
  Gtk::Box suggestionBox_{Gtk::ORIENTATION_VERTICAL, 6};
  std::vector<std::unique_ptr<SuggestionCard>> suggestionCards_;
  Gtk::ScrolledWindow scroll_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Label empty_{"Arkadaş listesi boş veya henüz yüklenmedi."};
  ui::VirtualRows rows_;
  Gtk::Expander blockedSection_;
  Gtk::Box blockedBox_{Gtk::ORIENTATION_VERTICAL, 6};
  std::vector<std::unique_ptr<FriendRow>> blockedRows_;
};

}  // namespace quatrima::friends_ui
