// The direct chat card: the pending messages of the conversation on top, the header with the
// friend's avatar, name and presence and its three buttons ("Mesaj ara", the call, "Sohbeti
// sil"), the message search field when asked for, the messages over the chat wallpaper, and
// the composer (attach, the text field, send). Without a friend it says so and the composer is
// off. The search texts and the composer text stay when another friend is chosen.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/components/chat_background.h"
#include "app/components/glass_card.h"
#include "app/components/user_avatar.h"
#include "app/screens/friends/logic/direct_chat_rules.h"
#include "app/screens/friends/views/message_list_view.h"

namespace quatrima::friends_ui {

struct DirectChatActions {
  std::function<void()> call;
  std::function<void()> clearChat;
  // The composer's text is to be sent (Enter or the send button).
  std::function<void()> send;
  // Empty: the attach button stays off.
  std::function<void()> attach;
  // The message search text changed.
  std::function<void()> searchChanged;
};

// The friend the card shows.
struct ChatFriend {
  std::string userId;
  std::string name;
  std::string avatarColor;
  std::string avatarImage;

  bool operator==(const ChatFriend&) const = default;
};

class DirectChatView : public Gtk::Box {
 public:
  DirectChatView(DirectChatActions actions, LinkOpening links);

  // The header for the selected friend (none: "Mesajlaşma" and the composer off).
  void setFriend(const std::optional<ChatFriend>& chatFriend, const ChatHeaderLook& header);
  // The conversation's messages (already filtered by the search text the binding read).
  void setMessages(const std::string& conversation, const FriendMessageList& messages, MessageFilter filter,
                   const std::optional<std::string>& ownUserId);
  // Where the pending messages panel of the conversation goes.
  Gtk::Box& pendingSlot() { return pendingSlot_; }

  std::string composerText() const { return composer_.get_text(); }
  void clearComposer() { composer_.set_text(""); }
  std::string messageSearchText() const { return search_.get_text(); }
  bool messageSearchVisible() const { return search_.get_visible(); }

  Gtk::Entry& composer() { return composer_; }
  Gtk::Entry& messageSearch() { return search_; }
  Gtk::Button& searchButton() { return searchButton_; }
  Gtk::Button& callButton() { return call_; }
  Gtk::Button& clearButton() { return clear_; }
  Gtk::Button& attachButton() { return attach_; }
  Gtk::Button& sendButton() { return send_; }
  Gtk::Label& title() { return title_; }
  Gtk::Label& presence() { return presence_; }
  // "Mesajlaşmak için bir sohbet seç." or "Mesaj bulunamadı." while no message shows.
  Gtk::Label& hint() { return hint_; }
  MessageListView& messages() { return messages_; }

 private:
  Gtk::Button& headerButton(Gtk::Button& button, const char* icon, const char* tooltip);
  void showHint();

  DirectChatActions actions_;
  bool hasFriend_ = false;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 10};
  Gtk::Box pendingSlot_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 12};
  ui::UserAvatar avatar_;
  Gtk::Box titles_{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label title_;
  Gtk::Label presence_;
  Gtk::Button searchButton_;
  Gtk::Button call_;
  Gtk::Button clear_;
  Gtk::Entry search_;
  Gtk::Stack area_;
  Gtk::Label hint_;
  MessageListView messages_;
  std::unique_ptr<ui::ChatBackground> background_;
  Gtk::Box composerRow_{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Button attach_;
  Gtk::Entry composer_;
  Gtk::Button send_;
  std::unique_ptr<ui::GlassCard> card_;
};

}  // namespace quatrima::friends_ui
