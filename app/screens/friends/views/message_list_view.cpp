#include "app/screens/friends/views/message_list_view.h"

namespace quatrima::friends_ui {

namespace {

constexpr int kEstimatedTileHeight = 66;

}  // namespace

MessageListView::MessageListView(LinkOpening links, int gap, int padding)
    : links_(std::move(links)),
      rows_(kEstimatedTileHeight, gap, padding, [this] { return Gtk::manage(new MessageTile(links_)); },
            [this](Gtk::Widget& row, std::size_t index) { bind(row, index); }) {
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The rows scroll themselves, so the scrolled window puts no viewport around them.
  add(rows_);
  show_all();
}

std::size_t MessageListView::shownCount() const { return filter_.allShown ? messages_.size() : filter_.shown.size(); }

const FriendMessage& MessageListView::shownMessage(std::size_t row) const {
  return messages_[filter_.allShown ? row : filter_.shown[row]];
}

MessageTile* MessageListView::tileShowing(std::size_t row) const {
  return static_cast<MessageTile*>(rows_.rowShowing(row));
}

void MessageListView::bind(Gtk::Widget& row, std::size_t index) {
  const FriendMessage& message = shownMessage(index);
  static_cast<MessageTile&>(row).show(message, isOwnMessage(message, ownUserId_));
}

void MessageListView::setMessages(const std::string& conversation, const FriendMessageList& messages,
                                  MessageFilter filter, const std::optional<std::string>& ownUserId) {
  const bool sameConversation = conversation_ == conversation && ownUserId_ == ownUserId;
  const FriendMessageList before = messages_;
  const MessageFilter filterBefore = filter_;
  messages_ = messages;
  filter_ = std::move(filter);
  ownUserId_ = ownUserId;
  if (!sameConversation) {
    conversation_ = conversation;
    rows_.setCount(shownCount());
    if (rows_.anchoredAtEnd()) {
      rows_.scrollToEnd();
    } else {
      get_vadjustment()->set_value(0);
    }
    return;
  }
  if (filter_ != filterBefore || !filter_.allShown || messages.size() < before.size()) {
    // The filter's rows are other messages now; the scroll position stays where the user left it.
    rows_.setCount(shownCount());
    return;
  }
  // The lists share the messages they have in common, so an unchanged message is the same
  // object; only a replaced one is compared.
  messages.forEachReplaced(before, [&](std::size_t i) {
    if (!(before[i] == messages[i])) rows_.refresh(i);
  });
  rows_.append(messages.size());
}

}  // namespace quatrima::friends_ui
