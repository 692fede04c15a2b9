// The phone-size flow's views: the home page (the rooms and friends tabs under a black top bar
// with the account menu and the settings button), the friends page's rows, and the chat page
// with its bottom-anchored messages (the desktop chat's message list, which builds only the
// tiles in sight) and composer. They take plain values and callbacks.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/expander.h>
#include <gtkmm/gesturelongpress.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>

#include "app/components/chat_background.h"
#include "app/components/growing_composer.h"
#include "app/components/segmented_switch.h"
#include "app/components/user_avatar.h"
#include "app/models/app_activity.h"
#include "app/models/friend_info.h"
#include "app/models/quatrima_state_fields.h"
#include "app/models/user_suggestion.h"
#include "app/screens/friends/views/message_list_view.h"
#include "app/screens/phone/logic/phone_rules.h"

namespace quatrima::phone {

struct PhoneHomeActions {
  std::function<void(int)> chooseTab;
  // "controller", "profile" or "logout".
  std::function<void(const std::string&)> accountMenu;
  std::function<void()> openSettings;
  std::function<void()> addFriend;
  std::function<void(const std::string&)> searchChanged;
  std::function<void(const FriendInfo&)> openChat;
  std::function<void(const FriendInfo&)> openProfile;
  std::function<void(const std::string& userId)> accept;
  std::function<void(const std::string& userId)> reject;
  std::function<void(const FriendInfo&)> unblock;
  std::function<void(const std::string& username)> addSuggested;
};

// One friend row: a click opens the chat when the row allows it, a long press the profile.
class PhoneFriendRow : public Gtk::EventBox {
 public:
  PhoneFriendRow(const FriendInfo& entry, const FriendRowLook& look, const std::optional<AppActivity>& activity,
                 const PhoneHomeActions& actions);
  void click();
  void longPress();

 private:
  FriendInfo entry_;
  FriendRowLook look_;
  const PhoneHomeActions& actions_;
  Glib::RefPtr<Gtk::GestureLongPress> press_;
  bool pressedLong_ = false;
};

struct PhoneFriendsFacts {
  std::vector<std::pair<FriendInfo, FriendRowLook>> rows;
  // What each row's user plays or uses now, in the order of `rows`.
  std::vector<std::optional<AppActivity>> activities;
  std::vector<FriendInfo> blocked;
  std::vector<UserSuggestion> suggestions;
  bool operator==(const PhoneFriendsFacts&) const = default;
};

class PhoneHomeView : public Gtk::Box {
 public:
  PhoneHomeView(Gtk::Widget& rooms, int tab, PhoneHomeActions actions);
  void setTab(int tab);
  void setFriends(const PhoneFriendsFacts& facts);

  ui::QuatrimaSegmentedSwitch& tabs() { return *tabs_; }
  Gtk::Entry& search() { return search_; }
  Gtk::MenuButton& accountMenu() { return account_; }
  PhoneFriendRow* row(const std::string& userId);
  int tab() const { return tab_; }
  // The account menu's entry for a value ("controller", "profile", "logout").
  Gtk::Button* menuEntry(const std::string& value);

 private:
  PhoneHomeActions actions_;
  int tab_;
  Gtk::Box bar_{Gtk::ORIENTATION_HORIZONTAL, 8};
  std::unique_ptr<ui::QuatrimaSegmentedSwitch> tabs_;
  Gtk::MenuButton account_;
  Gtk::Popover menu_;
  Gtk::Box menuItems_{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Button settings_;
  Gtk::Stack body_;
  Gtk::Box friends_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Entry search_;
  Gtk::ScrolledWindow scroll_;
  Gtk::Box list_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Expander blockedSection_;
  Gtk::Box blockedRows_{Gtk::ORIENTATION_VERTICAL, 0};
  std::vector<std::pair<std::string, PhoneFriendRow*>> rows_;
};

struct PhoneChatActions {
  std::function<void()> back;
  std::function<void()> openProfile;
  std::function<void()> call;
  std::function<void()> deleteChat;
  std::function<void()> attach;
  std::function<void(const std::string& text)> send;
  std::function<void(const std::string&)> searchChanged;
};

class PhoneChatView : public Gtk::Box {
 public:
  PhoneChatView(PhoneChatActions actions, friends_ui::LinkOpening links, ui::UserAvatar::ProfileImageLoader loadImage = {});
  void setLook(const ChatPageLook& look);
  // The conversation's messages under `filter`; `emptyText` shows while none is left.
  void setMessages(const std::string& conversation, const FriendMessageList& messages, friends_ui::MessageFilter filter,
                   const std::optional<std::string>& ownUserId, const char* emptyText);
  // Where the outbox's pending panel of this conversation goes.
  Gtk::Box& pendingSlot() { return pending_; }
  // Where the file transfer cards go, between the pending panel and the composer.
  Gtk::Box& transferSlot() { return transfers_; }
  void toggleSearch();

  ui::GrowingComposer& composer() { return composer_; }
  Gtk::Button& sendButton() { return send_; }
  Gtk::Button& callButton() { return call_; }
  Gtk::Button& attachButton() { return attach_; }
  Gtk::Button& backButton() { return back_; }
  Gtk::Entry& search() { return search_; }
  const Gtk::Label& presence() const { return presence_; }
  // The chat menu's entries: "search" and "delete".
  Gtk::Button* menuEntry(const std::string& value);
  std::size_t messageCount() const { return messages_.shownCount(); }
  friends_ui::MessageListView& messageArea() { return messages_; }
  // The kit's chat background behind the messages (the device's chat wallpaper).
  ui::ChatBackground& background() { return *background_; }

 private:
  PhoneChatActions actions_;
  Gtk::Box bar_{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Button back_;
  Gtk::Button title_;
  ui::UserAvatar avatar_;
  Gtk::Label name_;
  Gtk::Label presence_;
  Gtk::Button call_;
  Gtk::MenuButton menu_;
  Gtk::Popover menuPopover_;
  Gtk::Entry search_;
  // The messages, or the empty page's text.
  Gtk::Stack area_;
  friends_ui::MessageListView messages_;
  std::unique_ptr<ui::ChatBackground> background_;
  Gtk::Label empty_;
  Gtk::Box pending_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Box transfers_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Box composerRow_{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Button attach_;
  ui::GrowingComposer composer_{"Mesaj yaz"};
  Gtk::Button send_;
};

}  // namespace quatrima::phone
