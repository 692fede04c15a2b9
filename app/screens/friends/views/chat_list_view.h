// The chat list ("Sohbetler"): the "Sohbet ara" field and one row per accepted friend matching
// it, with the avatar, the name, how many messages are loaded and "Sohbeti sil"; a click opens
// the chat, the open one is highlighted. Only the rows in sight are built.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <string>
#include <vector>

#include "app/components/virtual_rows.h"

namespace quatrima::friends_ui {

struct ChatListRow {
  std::string userId;
  std::string name;
  std::string avatarColor;
  std::string avatarImage;
  std::size_t loadedMessages = 0;
  bool selected = false;

  bool operator==(const ChatListRow&) const = default;
};

struct ChatListActions {
  std::function<void(const std::string& userId)> open;
  std::function<void(const std::string& userId)> clear;
  std::function<void()> searchChanged;
};

class ChatListView : public Gtk::Box {
 public:
  explicit ChatListView(ChatListActions actions);

  void setRows(std::vector<ChatListRow> rows);
  std::string searchText() const { return search_.get_text(); }

  const std::vector<ChatListRow>& rows() const { return rows_; }
  ui::VirtualRows& rowList() { return list_; }
  Gtk::Widget* rowShowing(std::size_t index) const { return list_.rowShowing(index); }
  Gtk::Entry& searchField() { return search_; }
  Gtk::Label& emptyText() { return empty_; }

 private:
  ChatListActions actions_;
  std::vector<ChatListRow> rows_;
  bool shownOnce_ = false;
  Gtk::Entry search_;
  Gtk::Label empty_{"Sohbet bulunamadı."};
  Gtk::ScrolledWindow scroll_;
  ui::VirtualRows list_;
};

}  // namespace quatrima::friends_ui
