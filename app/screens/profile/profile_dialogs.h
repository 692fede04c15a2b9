// The profile area's entry points: the own profile dialog, the friend profile dialog with its
// report, the add friend and blocked users dialogs, the unblock question, and the profile link
// panel the shell stacks over every screen. Each opens over `host` (the window's top overlay or
// a screen's overlay) and completes when it has closed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/overlay.h>

#include "app/models/friend_info.h"
#include "toolkit/async/future.h"

namespace quatrima {

class QuatrimaClient;

struct ProfileDialogHooks {
  // The picture chooser; empty: the system's open dialog.
  std::function<qtk::Future<std::optional<std::string>>()> choosePictureFile;
};

// Does nothing without a signed-in user.
qtk::Future<void> openProfileDialog(Gtk::Overlay& host, QuatrimaClient& client, ProfileDialogHooks hooks = {});

struct FriendProfileHooks {
  // After "Mesaj" selected the friend: the host shows the chat list.
  std::function<void()> showChats;
};

qtk::Future<void> openFriendProfileDialog(Gtk::Overlay& host, QuatrimaClient& client, FriendInfo entry,
                                          FriendProfileHooks hooks = {});
// The report dialog; sends on "Gönder" and tells whether the server took the report.
qtk::Future<void> reportFriend(Gtk::Overlay& host, QuatrimaClient& client, FriendInfo entry);

qtk::Future<void> showAddFriendDialog(Gtk::Overlay& host, QuatrimaClient& client);
qtk::Future<void> showBlockedUsersDialog(Gtk::Overlay& host, QuatrimaClient& client);
// True when the user confirmed and the unblock was sent.
qtk::Future<bool> confirmUnblock(Gtk::Overlay& host, QuatrimaClient& client, std::string userId, std::string name);

// The profile link panel, bound to the client for as long as it lives. Its widget goes over
// everything else on the window's overlay; it takes no space while no profile link is pending.
class ProfileLinkPanel {
 public:
  virtual ~ProfileLinkPanel() = default;
  virtual Gtk::Widget& widget() = 0;
};
std::unique_ptr<ProfileLinkPanel> makeProfileLinkPanel(QuatrimaClient& client);

}  // namespace quatrima
