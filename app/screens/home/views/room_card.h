// One saved room as a card: the accent tile, the name with the id and channel count, the role
// badge, the archive menu (when the server offers the archive) and the arrow. The card keeps
// what it shows and sets only what changed, so a pooled card can show another room cheaply.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/menubutton.h>

#include <functional>
#include <optional>
#include <string>

#include "app/components/kit_animation.h"
#include "app/models/room_summary.h"
#include "app/screens/home/logic/room_rules.h"

namespace quatrima::home {

// What the cards report; each gets the room id.
struct RoomCardActions {
  std::function<void(const std::string&)> open;
  std::function<void(const std::string&)> archive;
  std::function<void(const std::string&)> pointerEntered;
  std::function<void(const std::string&)> pointerLeft;
};

class RoomCard : public Gtk::EventBox {
 public:
  // The card's height; the list leaves 10 px under it.
  static constexpr int kHeight = 76;

  explicit RoomCard(const RoomCardActions& actions);

  void show(const RoomSummary& room, bool archiveOffered, bool hovered);
  // Fades the card in and lifts it 8 px into place over 260 ms.
  void playEntrance();

  const std::string& roomId() const { return id_; }
  bool hovered() const { return hovered_; }
  bool entering() const { return entrance_.running(); }
  const RoomCardLook& look() const { return look_; }
  Gtk::MenuButton& menuButton() { return menu_; }
  Gtk::Label& badge() { return badge_; }
  // Chooses "Arşivle" in the menu, as a click on it does.
  void chooseArchive();

 private:
  void setEntrance(double progress);

  const RoomCardActions& actions_;
  std::string id_;
  std::string name_;
  std::int64_t channelCount_ = -1;
  RoomCardLook look_;
  std::string accentClass_;
  bool hovered_ = false;
  bool archiveOffered_ = false;
  bool shownOnce_ = false;

  Gtk::Box frame_{Gtk::ORIENTATION_HORIZONTAL, 14};
  Gtk::Box tile_;
  Gtk::Image tileIcon_;
  Gtk::Box text_{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Label nameLabel_;
  Gtk::Box meta_{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Label idLabel_;
  Gtk::Image waveIcon_;
  Gtk::Label channelsLabel_;
  Gtk::Label badge_;
  Gtk::MenuButton menu_;
  Gtk::Menu menuItems_;
  Gtk::Box arrowSlot_;
  Gtk::Image arrow_;
  ui::KitAnimation entrance_;
};

}  // namespace quatrima::home
