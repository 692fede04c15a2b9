/*
 * Shows queued messages as rows of a scrolling virtual list and opens the dialogs that belong to
 * them. New data enters through setRows, which stores it in rows_; the list then binds row widgets
 * to indexes in rows_, and each widget rewrites only what differs from what it last showed. Clicks
 * travel the other way with the message id, not the index, because an index may mean another
 * message after an update. Retry calls its action directly, while removal and the full text go
 * through a dialog over the nearest overlay.
 */
#include "app/screens/home/views/pending_messages_view.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <algorithm>

#include "app/components/quatrima_dialog.h"
#include "app/screens/home/views/home_styles.h"
#include "app/screens/home/views/row_updates.h"

namespace quatrima::home {

namespace {

// The button is managed, so the container it is packed into owns it. At 20 px it fits inside the
// 36 px row.
Gtk::Button* iconButton(const char* icon, const char* tooltip) {
  auto* button = Gtk::manage(new Gtk::Button());
  button->set_image_from_icon_name(icon, Gtk::ICON_SIZE_MENU);
  button->set_tooltip_text(tooltip);
  button->set_relief(Gtk::RELIEF_NONE);
  button->set_valign(Gtk::ALIGN_CENTER);
  button->set_size_request(20, 20);
  return button;
}

// A row widget that can be given another message at any time through show(). Its click handlers
// therefore read id_ when the click happens and do not capture an id. It keeps references to the
// panel and the panel's actions, so it must not outlive the panel.
class PendingRow : public Gtk::EventBox {
 public:
  explicit PendingRow(PendingMessagesView& panel, const PendingMessagesActions& actions)
      : panel_(panel), actions_(actions) {
    set_visible_window(false);
    add_events(Gdk::BUTTON_RELEASE_MASK);
    addClass(box_, "q-pending-row");
    spinner_.set_size_request(16, 16);
    // Spinner and icon are kept out of show_all(), which would otherwise reveal both at once;
    // show() decides which of the two is visible.
    spinner_.set_no_show_all(true);
    icon_.set_pixel_size(18);
    icon_.set_no_show_all(true);
    addClass(icon_, "q-pending-icon");
    leading_.set_size_request(20, -1);
    leading_.pack_start(spinner_, true, false);
    leading_.pack_start(icon_, true, false);
    title_.set_xalign(0);
    title_.set_ellipsize(Pango::ELLIPSIZE_END);
    addClass(title_, "q-pending-title");
    subtitle_.set_xalign(0);
    subtitle_.set_ellipsize(Pango::ELLIPSIZE_END);
    addClass(subtitle_, "q-pending-subtitle");
    text_.set_valign(Gtk::ALIGN_CENTER);
    text_.pack_start(title_, false, false);
    text_.pack_start(subtitle_, false, false);
    retry_ = iconButton("view-refresh-symbolic", "Yeniden gönder");
    remove_ = iconButton("edit-delete-symbolic", "Kuyruktan kaldır");
    retry_->signal_clicked().connect([this] {
      if (actions_.retry) actions_.retry(id_);
    });
    remove_->signal_clicked().connect([this] { panel_.askDiscard(id_); });
    box_.pack_start(leading_, false, false);
    box_.pack_start(text_, true, true);
    box_.pack_start(*retry_, false, false);
    box_.pack_start(*remove_, false, false);
    add(box_);
    signal_button_release_event().connect([this](GdkEventButton* event) {
      // Only the left button opens the text; returning false lets the event of any other button
      // travel on.
      if (event->button != 1) return false;
      panel_.showFullText(id_);
      return true;
    });
    show_all();
  }

  // Updates in three stages: an equal row returns at once, the title is set only when the text
  // changed, and the state widgets only when the derived look changed. A row with new text but the
  // same look thus leaves a running spinner untouched.
  void show(const PendingMessageRow& row) {
    if (shown_ && *shown_ == row) return;
    id_ = row.clientMessageId;
    set_name("pending-" + row.clientMessageId);
    if (!shown_ || shown_->content != row.content) title_.set_text(row.content);
    const PendingRowLook look = pendingRowLook(row);
    if (!shownLook_ || *shownLook_ != look) {
      spinner_.set_visible(look.icon == PendingRowIcon::spinner);
      if (look.icon == PendingRowIcon::spinner) {
        spinner_.start();
      } else {
        spinner_.stop();
      }
      icon_.set_visible(look.icon != PendingRowIcon::spinner);
      icon_.set_from_icon_name(look.icon == PendingRowIcon::failed ? "dialog-error-symbolic" : "alarm-symbolic",
                               Gtk::ICON_SIZE_MENU);
      // Both classes are set on or off on each change of look, so a widget that showed a failed
      // message keeps no red icon when it next shows a waiting one.
      setClass(icon_, "failed", look.icon == PendingRowIcon::failed);
      setClass(icon_, "waiting", look.icon == PendingRowIcon::waiting);
      subtitle_.set_text(look.subtitle);
      setClass(subtitle_, "error", look.subtitleIsError);
      retry_->set_sensitive(look.buttonsEnabled);
      remove_->set_sensitive(look.buttonsEnabled);
      shownLook_ = look;
    }
    // Stored last, because the checks above compare the new row with the previous one.
    shown_ = row;
  }

 private:
  PendingMessagesView& panel_;
  const PendingMessagesActions& actions_;
  std::string id_;
  // Both are empty until the first show(), which makes the first binding write every part.
  std::optional<PendingMessageRow> shown_;
  std::optional<PendingRowLook> shownLook_;
  Gtk::Box box_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Box leading_{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Spinner spinner_;
  Gtk::Image icon_;
  Gtk::Box text_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Label title_;
  Gtk::Label subtitle_;
  Gtk::Button* retry_ = nullptr;
  Gtk::Button* remove_ = nullptr;
};

// A dialog card: a title, a body and buttons in a row at the end.
Gtk::Box* dialogCard(const std::string& title, Gtk::Widget& body) {
  auto* card = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 14));
  addClass(*card, "q-dialog-card");
  // The 380 px are a minimum width. The centre alignments keep the overlay from stretching the
  // card over its whole area.
  card->set_size_request(380, -1);
  card->set_halign(Gtk::ALIGN_CENTER);
  card->set_valign(Gtk::ALIGN_CENTER);
  auto* heading = Gtk::manage(new Gtk::Label(title));
  heading->set_xalign(0);
  addClass(*heading, "q-dialog-title");
  card->pack_start(*heading, false, false);
  card->pack_start(body, true, true);
  return card;
}

// The limit of 48 characters makes a long message wrap instead of widening the card, and
// WRAP_WORD_CHAR also breaks a single word that is longer than a line.
Gtk::Label* dialogText(const std::string& text) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_xalign(0);
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_max_width_chars(48);
  addClass(*label, "q-dialog-text");
  return label;
}

}  // namespace

// The list's lambdas use actions_ and rows_. The header declares both before list_, so they exist
// before the list is built and are destroyed after it; keep that order.
PendingMessagesView::PendingMessagesView(PendingMessagesActions actions)
    : actions_(std::move(actions)),
      list_(kRowHeight, 0, [this] { return Gtk::manage(new PendingRow(*this, actions_)); },
            [this](Gtk::Widget& row, std::size_t index) { static_cast<PendingRow&>(row).show(rows_[index]); }) {
  installHomeStyles();
  set_name("pending-messages-panel");
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  add(list_);
  list_.followAdjustment(get_vadjustment());
  show_all();
  // Must follow show_all(), which does nothing on a widget with this flag. From here on a parent's
  // show_all() cannot reveal an empty panel, and visibility is left to setRows.
  set_no_show_all(true);
  setRows({});
}

// Rows are matched by clientMessageId. Height and visibility are touched only when showRows
// returns true.
void PendingMessagesView::setRows(std::vector<PendingMessageRow> rows) {
  if (showRows(list_, rows_, std::move(rows), shownOnce_,
               [](const PendingMessageRow& row) -> const std::string& { return row.clientMessageId; })) {
    // As high as its rows, at most 108 px; nothing at all without rows.
    const int height = std::min<int>(static_cast<int>(rows_.size()) * kRowHeight, kPendingPanelMaxHeight);
    // Two rows ask for 2 * 36 = 72 px and three for 108; four would need 144, so the cap holds and
    // the list scrolls.
    set_size_request(-1, height);
    set_visible(!rows_.empty());
  }
}

// The pointer leads into rows_ and is good only until the next setRows. Null means the message is
// no longer listed.
const PendingMessageRow* PendingMessagesView::rowOf(const std::string& clientMessageId) const {
  for (const PendingMessageRow& row : rows_) {
    if (row.clientMessageId == clientMessageId) return &row;
  }
  return nullptr;
}

// Searched anew for each dialog, so the panel may be moved to another parent. Without an overlay
// above it the result is null and no dialog opens.
Gtk::Overlay* PendingMessagesView::dialogHost() {
  for (Gtk::Widget* up = get_parent(); up != nullptr; up = up->get_parent()) {
    if (auto* overlay = dynamic_cast<Gtk::Overlay*>(up)) return overlay;
  }
  return nullptr;
}

void PendingMessagesView::showFullText(const std::string& clientMessageId) {
  const PendingMessageRow* row = rowOf(clientMessageId);
  Gtk::Overlay* host = dialogHost();
  if (row == nullptr || host == nullptr) return;
  // Copied, because setRows may replace the rows while the dialog is still open.
  const std::string content = row->content;
  (void)ui::showQuatrimaDialog<bool>(*host, [content](std::shared_ptr<ui::DialogRoute<bool>> route) -> Gtk::Widget* {
    auto* body = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 14));
    auto* text = dialogText(content);
    text->set_selectable(true);
    text->set_name("pending-full-text");
    body->pack_start(*text, true, true);
    auto* close = Gtk::manage(new Gtk::Button("Kapat"));
    close->set_halign(Gtk::ALIGN_END);
    close->signal_clicked().connect([route] { route->pop(); });
    body->pack_start(*close, false, false);
    Gtk::Box* card = dialogCard("Bekleyen mesaj", *body);
    card->set_name("pending-message-dialog");
    card->show_all();
    return card;
  });
}

void PendingMessagesView::askDiscard(const std::string& clientMessageId) {
  Gtk::Overlay* host = dialogHost();
  if (host == nullptr) return;
  // The dialog's handlers hold copies of the action and the id instead of `this`, so confirming
  // does not depend on the panel or the row still existing.
  auto discard = actions_.discard;
  (void)ui::showQuatrimaDialog<bool>(
      *host, [clientMessageId, discard](std::shared_ptr<ui::DialogRoute<bool>> route) -> Gtk::Widget* {
        auto* body = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 14));
        body->pack_start(*dialogText("Bu cihazda bekleyen mesaj kaydı kaldırılacak."), true, true);
        auto* buttons = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        buttons->set_halign(Gtk::ALIGN_END);
        auto* cancel = Gtk::manage(new Gtk::Button("Vazgeç"));
        auto* confirm = Gtk::manage(new Gtk::Button("Kaldır"));
        confirm->get_style_context()->add_class("destructive-action");
        // Cancelling closes the dialog with false and calls no action.
        cancel->signal_clicked().connect([route] { route->pop(false); });
        // Only a yes removes the message.
        confirm->signal_clicked().connect([route, clientMessageId, discard] {
          route->pop(true);
          if (discard) discard(clientMessageId);
        });
        buttons->pack_start(*cancel, false, false);
        buttons->pack_start(*confirm, false, false);
        body->pack_start(*buttons, false, false);
        Gtk::Box* card = dialogCard("Bekleyen mesaj kaldırılsın mı?", *body);
        card->set_name("pending-discard-dialog");
        card->show_all();
        return card;
      });
}

}  // namespace quatrima::home
