// The file transfers under a direct chat: one small card per transfer, newest on top, in a
// column at most 160 px high. A card shows its stage and file name, a thin progress bar, a
// button that cancels a running transfer or closes a finished card, and for a received file
// "Aç" and "Klasörde Göster". Cards of transfers still shown are kept and updated in place.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/models/live_file_transfer.h"

namespace quatrima::files_ui {

struct TransferCardActions {
  std::function<void(const std::string& transferId)> cancel;
  std::function<void(const std::string& transferId)> close;
  std::function<void(const std::string& path)> open;
  std::function<void(const std::string& path)> showInFolder;
};

class TransferCardView;

class TransferCardsView : public Gtk::ScrolledWindow {
 public:
  static constexpr int kMaxHeight = 160;

  explicit TransferCardsView(TransferCardActions actions);
  ~TransferCardsView() override;
  // The events to show, newest transfer first; none hides the column.
  void setCards(const std::vector<LiveFileTransferEvent>& cards);
  // The card of a transfer, for tests.
  TransferCardView* card(const std::string& transferId);

 private:
  TransferCardActions actions_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 6};
  std::map<std::string, std::unique_ptr<TransferCardView>> cards_;
};

class TransferCardView : public Gtk::Box {
 public:
  explicit TransferCardView(const TransferCardActions& actions);
  void show(const LiveFileTransferEvent& event);
  std::string title() const;
  Gtk::Button& trailingButton();
  Gtk::Button& openButton();
  Gtk::Button& folderButton();
  bool openRowShown() const;

 private:
  struct Parts;
  std::shared_ptr<Parts> parts_;
};

}  // namespace quatrima::files_ui
