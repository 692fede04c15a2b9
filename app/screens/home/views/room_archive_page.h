// The archive page: a top bar with "Arşiv" and the back arrow, a note, and the archived rooms
// as cards with "Arşivden çıkar"; a click on a card opens its room.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <string>
#include <vector>

#include "app/components/virtual_rows.h"
#include "app/models/room_summary.h"

namespace quatrima::home {

struct RoomArchiveActions {
  std::function<void(const std::string& roomId)> open;
  std::function<void(const std::string& roomId)> unarchive;
  std::function<void()> back;
};

class RoomArchivePage : public Gtk::Box {
 public:
  explicit RoomArchivePage(RoomArchiveActions actions);

  // The archived rooms, in list order.
  void setRooms(std::vector<RoomSummary> archived);

  const std::vector<RoomSummary>& rooms() const { return rooms_; }
  ui::VirtualRows& cards() { return cards_; }
  Gtk::Label& emptyText() { return empty_; }
  Gtk::Button& backButton() { return back_; }

 private:
  void bindCard(Gtk::Widget& row, std::size_t index);

  RoomArchiveActions actions_;
  std::vector<RoomSummary> rooms_;
  bool shownOnce_ = false;
  Gtk::Box topBar_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button back_;
  Gtk::Label title_{"Arşiv"};
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL, 16};
  Gtk::Label note_{"Arşiv yalnızca sana özeldir. Odaları buradan açabilir veya ana listene geri taşıyabilirsin."};
  Gtk::Label empty_{"Arşivde oda yok"};
  Gtk::ScrolledWindow scroll_;
  ui::VirtualRows cards_;
};

}  // namespace quatrima::home
