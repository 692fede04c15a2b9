/*
 * Builds the widgets of a message tile once and then rebinds them to one message after another.
 * show() compares the new message with the copy in shown_, refreshes the parts that differ and
 * stores the new copy last. It hands the side to mirror(), which flips alignment and child order,
 * and the body to showContent(), which swaps between text and file card.
 */
#include "app/screens/friends/views/message_tile.h"

#include <pango/pango.h>

#include "app/screens/friends/logic/direct_chat_rules.h"
#include "app/screens/friends/views/friends_styles.h"
#include "app/screens/home/views/home_styles.h"

namespace quatrima::friends_ui {

namespace {

constexpr int kTileAvatarSize = 32;

}  // namespace

MessageTile::MessageTile(const LinkOpening& links)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0),
      avatar_(ui::UserAvatarData{"", "", "", kTileAvatarSize}),
      text_("", true, links.launcher, links.showStatus),
      fileCard_(links.fileCard) {
  installFriendsStyles();
  avatar_.set_size_request(kTileAvatarSize, kTileAvatarSize);
  avatar_.set_valign(Gtk::ALIGN_START);
  name_.set_ellipsize(Pango::ELLIPSIZE_END);
  name_.set_single_line_mode(true);
  home::addClass(name_, "q-message-name");
  time_.set_margin_start(10);
  home::addClass(time_, "q-message-time");
  lock_.set_from_icon_name("channel-secure-symbolic", Gtk::ICON_SIZE_MENU);
  lock_.set_pixel_size(12);
  lock_.set_margin_start(5);
  lock_.set_tooltip_text("Uçtan uca şifreli");
  // Keeps show_all() below from revealing the lock; its visibility is set in show().
  lock_.set_no_show_all(true);
  home::addClass(lock_, "q-message-lock");
  head_.pack_start(name_, false, false);
  head_.pack_start(time_, false, false);
  head_.pack_start(lock_, false, false);
  text_.set_max_width_chars(80);
  home::addClass(text_, "q-message-text");
  // Lines 1.6 times the font's height, on top of the link markup.
  PangoAttrList* attributes = pango_attr_list_new();
  // The list takes over the inserted attribute and the label takes its own reference to the list,
  // so the unref below gives up only this function's share.
  pango_attr_list_insert(attributes, pango_attr_line_height_new(1.6));
  gtk_label_set_attributes(text_.gobj(), attributes);
  pango_attr_list_unref(attributes);
  home::addClass(bubble_, "q-message-bubble");
  bubble_.pack_start(text_, false, false);
  column_.pack_start(head_, false, false);
  column_.pack_start(bubble_, false, false);
  row_.pack_start(avatar_, false, false);
  row_.pack_start(column_, false, false);
  pack_start(row_, true, true);
  show_all();
  mirror(false);
}

// Caps the natural width, then pulls the minimum down to it so that it never exceeds the natural:
// 800 and 900 become 720 and 720, while 100 and 500 pass unchanged.
void MessageTile::get_preferred_width_vfunc(int& minimum, int& natural) const {
  Gtk::Box::get_preferred_width_vfunc(minimum, natural);
  natural = std::min(natural, kMessageTileMaxWidth);
  minimum = std::min(minimum, natural);
}

void MessageTile::mirror(bool mine) {
  mine_ = mine;
  const Gtk::Align side = mine ? Gtk::ALIGN_END : Gtk::ALIGN_START;
  row_.set_halign(side);
  column_.set_halign(side);
  head_.set_halign(side);
  bubble_.set_halign(side);
  text_.set_xalign(0);
  home::setClass(bubble_, "mine", mine);
  home::setClass(bubble_, "theirs", !mine);
  // Alignment and style classes are set on each call, which the constructor's mirror(false) relies
  // on; the child order is already right then, as mirrored_ starts false.
  if (mine == mirrored_) return;
  mirrored_ = mine;
  // Own messages put the avatar on the right and read the head line from the right.
  row_.reorder_child(avatar_, mine ? 1 : 0);
  // To the own side, name, time, lock becomes time, lock, name and then lock, time, name. The way
  // back passes through name, lock, time. The margins swap sides so the gaps stay between the same
  // neighbours.
  head_.reorder_child(name_, mine ? 2 : 0);
  head_.reorder_child(lock_, mine ? 0 : 2);
  name_.set_margin_start(0);
  time_.set_margin_start(mine ? 0 : 10);
  time_.set_margin_end(mine ? 10 : 0);
  lock_.set_margin_start(mine ? 0 : 5);
  lock_.set_margin_end(mine ? 5 : 0);
}

void MessageTile::show(const FriendMessage& message, bool mine) {
  if (shown_ && mine == mine_ && *shown_ == message) return;
  // shown_ still holds the previous message during these checks; while it is empty, each part is
  // set.
  if (!shown_ || shown_->name != message.name || shown_->avatarColor != message.avatarColor ||
      shown_->avatarImage != message.avatarImage) {
    avatar_.update(ui::UserAvatarData{message.name, message.avatarColor, message.avatarImage, kTileAvatarSize});
  }
  if (!shown_ || shown_->name != message.name || shown_->nameColor != message.nameColor) {
    name_.set_markup(colouredNameMarkup(message.name, message.nameColor, true));
  }
  if (!shown_ || shown_->createdAt != message.createdAt) time_.set_text(messageTime(message.createdAt));
  lock_.set_visible(showsLock(message));
  if (!shown_ || shown_->content != message.content) showContent(message.content);
  if (mine != mine_ || !shown_) mirror(mine);
  bubble_.set_name("friend-message-bubble-" + message.id);
  shown_ = message;
}

// A stored chat file shows as its card; any other content as text.
void MessageTile::showContent(const std::string& content) {
  if (card_ != nullptr) {
    bubble_.remove(*card_);
    card_ = nullptr;
  }
  // Without a card factory the content is not parsed at all, and a factory that returns null also
  // falls through to the text below.
  const std::optional<StoredChatFile> file = fileCard_ ? StoredChatFile::parse(content) : std::nullopt;
  if (file) card_ = fileCard_(*file);
  if (card_ != nullptr) {
    text_.hide();
    bubble_.pack_start(*card_, false, false);
    card_->show_all();
    return;
  }
  text_.setText(messageBodyText(content));
  text_.show();
}

}  // namespace quatrima::friends_ui
