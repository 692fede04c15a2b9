// The messages of one conversation still in the outbox: a compact list at most 108 px high,
// one row per message with its state (sending, waiting, failed with the reason), "Yeniden
// gönder" and "Kuyruktan kaldır" (asked first); a click on a row shows the whole text. Without
// rows it takes no space.
#pragma once

#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <string>
#include <vector>

#include "app/components/virtual_rows.h"
#include "app/screens/home/logic/pending_rules.h"

namespace quatrima::home {

struct PendingMessagesActions {
  std::function<void(const std::string& clientMessageId)> retry;
  // Called only after the user confirmed the removal.
  std::function<void(const std::string& clientMessageId)> discard;
};

class PendingMessagesView : public Gtk::ScrolledWindow {
 public:
  static constexpr int kRowHeight = 36;

  explicit PendingMessagesView(PendingMessagesActions actions);
  void setRows(std::vector<PendingMessageRow> rows);
  const std::vector<PendingMessageRow>& rows() const { return rows_; }
  ui::VirtualRows& rowList() { return list_; }

  // What a row's parts do (the rows call these; tests too). The dialogs open over the nearest
  // overlay above the panel.
  void askDiscard(const std::string& clientMessageId);
  void showFullText(const std::string& clientMessageId);

 private:
  Gtk::Overlay* dialogHost();
  const PendingMessageRow* rowOf(const std::string& clientMessageId) const;

  PendingMessagesActions actions_;
  std::vector<PendingMessageRow> rows_;
  bool shownOnce_ = false;
  ui::VirtualRows list_;
};

}  // namespace quatrima::home
