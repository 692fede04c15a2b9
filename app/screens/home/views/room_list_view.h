// The rooms tab: "Kayıtlı Odalar" with the count, one card per listed room (only the cards in
// sight are built), the archive entry, and the join and create forms, either in their own
// column beside the list or under it in one scrolling column (compact).
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/components/password_field.h"
#include "app/components/virtual_rows.h"
#include "app/models/room_summary.h"
#include "app/screens/home/views/room_archive_button.h"
#include "app/screens/home/views/room_card.h"

namespace quatrima::home {

struct RoomListActions {
  std::function<void(const std::string& roomId)> open;
  std::function<void(const std::string& roomId)> archive;
  std::function<void(const std::string& roomId, const std::string& password)> join;
  std::function<void(const std::string& name, const std::string& password)> create;
  std::function<void()> openArchive;
};

class RoomListView : public Gtk::Box {
 public:
  explicit RoomListView(RoomListActions actions);

  // The rooms not archived, in list order. Cards whose room is unchanged are not touched; a
  // room id new to the list plays its entrance, one that stays never again.
  void setRooms(std::vector<RoomSummary> listed);
  // Whether the server offers the archive (menus and the entry), and how many rooms it holds.
  void setArchive(bool offered, std::size_t archivedCount);
  void setCompact(bool compact);

  const std::vector<RoomSummary>& rooms() const { return rooms_; }
  const std::optional<std::string>& hoveredRoomId() const { return hovered_; }
  // The card showing `roomId`, null when it is not in sight (tests).
  RoomCard* cardShowing(const std::string& roomId) const;
  ui::VirtualRows& cards() { return cards_; }
  Gtk::ScrolledWindow& listScroll() { return listScroll_; }
  Gtk::Label& countPill() { return count_; }
  Gtk::Widget& emptyHint() { return hint_; }
  RoomArchiveButton& archiveButton() { return archiveButton_; }
  Gtk::Entry& joinIdField() { return joinId_; }
  Gtk::Entry& joinPasswordField() { return joinPassword_; }
  Gtk::Entry& createNameField() { return createName_; }
  Gtk::Entry& createPasswordField() { return createPassword_; }
  Gtk::Button& joinButton() { return joinButton_; }
  Gtk::Button& createButton() { return createButton_; }
  bool compact() const { return compact_; }
  // Whether the forms stand in the list's scrolling column.
  bool formsUnderList() const { return forms_.get_parent() == &listColumn_; }

  // What the pointer does to a card (the cards call these).
  void pointerEntered(const std::string& roomId);
  void pointerLeft(const std::string& roomId);

 private:
  void bindCard(Gtk::Widget& row, std::size_t index);
  void refreshRoom(const std::optional<std::string>& roomId);
  void buildForms();

  RoomListActions actions_;
  RoomCardActions cardActions_;
  std::vector<RoomSummary> rooms_;
  // Every room id the list has held, so a room that stays never plays its entrance again.
  std::set<std::string> entered_;
  std::set<std::string> entering_;
  std::optional<std::string> hovered_;
  bool archiveOffered_ = false;
  bool compact_ = false;
  bool roomsShownOnce_ = false;

  Gtk::ScrolledWindow listScroll_;
  Gtk::Box listColumn_{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 10};
  Gtk::Label title_{"Kayıtlı Odalar"};
  Gtk::Label count_;
  Gtk::Box hint_{Gtk::ORIENTATION_HORIZONTAL, 12};
  ui::VirtualRows cards_;
  RoomArchiveButton archiveButton_;
  Gtk::Separator formsDivider_;
  Gtk::ScrolledWindow formsScroll_;
  Gtk::Box forms_{Gtk::ORIENTATION_VERTICAL, 10};
  Gtk::Entry joinId_;
  ui::QuatrimaPasswordField joinPassword_;
  Gtk::Button joinButton_{"Katıl"};
  Gtk::Entry createName_;
  ui::QuatrimaPasswordField createPassword_;
  Gtk::Button createButton_{"Oluştur"};
};

}  // namespace quatrima::home
