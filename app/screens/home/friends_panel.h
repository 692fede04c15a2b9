// The friends panel's binding: the friend list, the chat list and the direct chat card of the
// home screen's friends tab, bound to the client, with the pending messages panel of the open
// conversation in the card. The home screen makes it and places its widget.
#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <string>

namespace quatrima {

class QuatrimaClient;

namespace friends_ui {
class FriendsPanelView;
}

// What other areas' dialogs plug in; each may be left empty (its button is then off).
struct FriendsPanelHooks {
  std::function<void()> openAddFriend;
  std::function<void(const std::string& userId)> openProfile;
  std::function<void(const std::string& userId, const std::string& name)> unblock;
  std::function<void(const std::string& userId)> attachFile;
};

class FriendsPanel {
 public:
  FriendsPanel(QuatrimaClient& client, FriendsPanelHooks hooks);
  ~FriendsPanel();
  FriendsPanel(const FriendsPanel&) = delete;
  FriendsPanel& operator=(const FriendsPanel&) = delete;

  Gtk::Widget& widget();
  friends_ui::FriendsPanelView& view();

 private:
  class Binding;
  std::unique_ptr<Binding> binding_;
};

}  // namespace quatrima
