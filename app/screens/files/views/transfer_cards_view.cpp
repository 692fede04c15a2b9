/*
 * Shows running and finished file transfers as a scrolling column of cards. setCards() takes the
 * full current list, matches it to the existing cards by transferId, and passes each event to its
 * card. A card keeps the latest event, and its buttons act on that event rather than on the one it
 * was created with. The cards refer to the actions held by the column view, so those must outlive
 * them.
 */
#include "app/screens/files/views/transfer_cards_view.h"

#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

#include "app/screens/files/logic/file_transfer_texts.h"
#include "app/screens/files/views/files_styles.h"
#include "toolkit/async/timer.h"

namespace quatrima::files_ui {

// Kept behind a shared_ptr so that click handlers and the pulse timer can hold weak references and
// find out whether the card still exists.
struct TransferCardView::Parts {
  // A reference, not a copy: the object passed to the card's constructor must live as long as
  // these parts.
  const TransferCardActions& actions;
  LiveFileTransferEvent event;
  Gtk::Box line{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Image icon;
  Gtk::Label title;
  Gtk::Button trailing;
  Gtk::ProgressBar progress;
  Gtk::Box openRow{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button open{"Aç"};
  Gtk::Button folder{"Klasörde Göster"};
  qtk::Timer pulse;

  explicit Parts(const TransferCardActions& given) : actions(given) {}
};

TransferCardView::TransferCardView(const TransferCardActions& actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), parts_(std::make_shared<Parts>(actions)) {
  installFilesStyles();
  get_style_context()->add_class("q-transfer-card");
  Parts& p = *parts_;
  p.icon.get_style_context()->add_class("q-transfer-icon");
  p.title.set_xalign(0);
  p.title.set_ellipsize(Pango::ELLIPSIZE_END);
  p.title.get_style_context()->add_class("q-transfer-title");
  p.trailing.set_image_from_icon_name("window-close-symbolic");
  p.trailing.set_relief(Gtk::RELIEF_NONE);
  p.line.pack_start(p.icon, Gtk::PACK_SHRINK);
  p.line.pack_start(p.title, Gtk::PACK_EXPAND_WIDGET);
  p.line.pack_end(p.trailing, Gtk::PACK_SHRINK);
  pack_start(p.line, Gtk::PACK_SHRINK);
  pack_start(p.progress, Gtk::PACK_SHRINK);
  p.open.set_image_from_icon_name("document-open-symbolic");
  p.open.set_always_show_image(true);
  p.folder.set_image_from_icon_name("folder-open-symbolic");
  p.folder.set_always_show_image(true);
  p.openRow.pack_start(p.open, Gtk::PACK_SHRINK);
  p.openRow.pack_start(p.folder, Gtk::PACK_SHRINK);
  // The column calls show_all() on a new card, which must not reveal this row before there is a
  // file to open.
  p.openRow.set_no_show_all(true);
  pack_start(p.openRow, Gtk::PACK_SHRINK);

  // The parts own the buttons and the buttons own their handlers. A strong pointer in a handler
  // would close that circle and the parts would never be freed.
  std::weak_ptr<Parts> weak = parts_;
  p.trailing.signal_clicked().connect([weak] {
    auto held = weak.lock();
    if (!held) return;
    // Copied because the action may lead to a new event, or to the card's removal, while the id is
    // still in use.
    const std::string id = held->event.transferId;
    // One button has two jobs: it closes the card of a finished transfer and cancels one still
    // under way. The stage is read at the click, matching the tooltip that show() sets.
    if (transferStageFinal(held->event.stage)) {
      if (held->actions.close) held->actions.close(id);
    } else if (held->actions.cancel) {
      held->actions.cancel(id);
    }
  });
  p.open.signal_clicked().connect([weak] {
    auto held = weak.lock();
    // Without a saved path there is nothing to open, and dereferencing the empty optional would be
    // undefined.
    if (held && held->actions.open && held->event.savedPath) held->actions.open(*held->event.savedPath);
  });
  p.folder.signal_clicked().connect([weak] {
    auto held = weak.lock();
    if (held && held->actions.showInFolder && held->event.savedPath) held->actions.showInFolder(*held->event.savedPath);
  });
}

void TransferCardView::show(const LiveFileTransferEvent& event) {
  Parts& p = *parts_;
  p.event = event;
  p.title.set_text(transferStageTitle(event.stage, event.stored) + " • " + event.fileName);
  const bool opens = transferCardOpensFile(event);
  p.icon.set_from_icon_name(opens ? "object-select-symbolic" : "network-transmit-receive-symbolic", Gtk::ICON_SIZE_BUTTON);
  if (opens) {
    p.icon.get_style_context()->add_class("done");
  } else {
    p.icon.get_style_context()->remove_class("done");
  }
  p.trailing.set_tooltip_text(transferStageFinal(event.stage) ? "Kapat" : "Aktarımı iptal et");
  // An active timer is left running, since this is called for each update. With updates 50 ms
  // apart, restarting the 120 ms period each time would keep the bar from ever pulsing.
  if (transferProgressUnknown(event.stage)) {
    // A running indicator: the bar pulses on the scheduler while the stage has no fraction.
    if (!p.pulse.isActive()) {
      std::weak_ptr<Parts> weak = parts_;
      p.pulse = qtk::Timer::periodic(std::chrono::milliseconds(120), [weak] {
        if (auto held = weak.lock()) held->progress.pulse();
      });
    }
  } else {
    // The timer stops first, because a later pulse would put the bar back into its moving state
    // and hide the fraction.
    p.pulse.cancel();
    p.progress.set_fraction(event.progress());
  }
  p.openRow.set_visible(opens);
  if (opens) {
    // show_all() skipped this row's children, so they are shown one by one here.
    p.open.show();
    p.folder.show();
  }
}

std::string TransferCardView::title() const { return parts_->title.get_text(); }
Gtk::Button& TransferCardView::trailingButton() { return parts_->trailing; }
Gtk::Button& TransferCardView::openButton() { return parts_->open; }
Gtk::Button& TransferCardView::folderButton() { return parts_->folder; }
bool TransferCardView::openRowShown() const { return parts_->openRow.get_visible(); }

TransferCardsView::TransferCardsView(TransferCardActions actions) : actions_(std::move(actions)) {
  installFilesStyles();
  // Without horizontal scrolling a long title is shortened to fit. The height follows the cards up
  // to kMaxHeight, and beyond that the column scrolls.
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  set_propagate_natural_height(true);
  set_max_content_height(kMaxHeight);
  add(column_);
  // Hidden until setCards() gets a card. As show_all() now stops here, the column below is shown
  // by hand.
  set_no_show_all(true);
  column_.show();
}

TransferCardsView::~TransferCardsView() = default;

// With cards a and b present and the list c, b, the loop creates c and moves b to kept. Only a is
// left in cards_, and it is removed. Reusing b's widget preserves its button state and its running
// pulse.
void TransferCardsView::setCards(const std::vector<LiveFileTransferEvent>& cards) {
  std::map<std::string, std::unique_ptr<TransferCardView>> kept;
  for (const LiveFileTransferEvent& event : cards) {
    auto found = cards_.find(event.transferId);
    std::unique_ptr<TransferCardView> card;
    if (found != cards_.end()) {
      card = std::move(found->second);
      cards_.erase(found);
    } else {
      card = std::make_unique<TransferCardView>(actions_);
      column_.pack_start(*card, Gtk::PACK_SHRINK);
      // Comes before show(event), which then settles what depends on the stage.
      card->show_all();
    }
    card->show(event);
    kept[event.transferId] = std::move(card);
  }
  // What is still in cards_ was not in the new list. The widgets leave the column before the
  // assignment below destroys them.
  for (auto& [id, gone] : cards_) column_.remove(*gone);
  cards_ = std::move(kept);
  // Newest on top, in the order given.
  int position = 0;
  // Each id was stored in the loop above, so the lookup finds a card. New cards were appended at
  // the end; this gives c position 0 and b position 1.
  for (const LiveFileTransferEvent& event : cards) column_.reorder_child(*cards_[event.transferId], position++);
  set_visible(!cards.empty());
}

// The view keeps ownership; the pointer is good only until a setCards() call drops that id.
TransferCardView* TransferCardsView::card(const std::string& transferId) {
  const auto found = cards_.find(transferId);
  return found == cards_.end() ? nullptr : found->second.get();
}

}  // namespace quatrima::files_ui
