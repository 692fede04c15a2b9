// One entry of the friend list (a pooled row): the avatar, whose click opens the profile; the
// name in its colour; "@username • presence" and the activity badge; and at the end the
// answer buttons of a request to the user ("Reddet", "Kabul et") or "Bekliyor" for the user's
// own request. A click on an accepted friend's row opens the chat; the selected friend's row is
// highlighted. The blocked section uses the same row with "Engellendi" and "Engeli kaldır".
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>

#include "app/components/app_activity_badge.h"
#include "app/components/user_avatar.h"
#include "app/models/app_activity.h"
#include "app/models/friend_info.h"
#include "app/screens/friends/logic/friend_rules.h"

namespace quatrima::friends_ui {

struct FriendRowActions {
  std::function<void(const std::string& userId)> openChat;
  std::function<void(const std::string& userId)> openProfile;
  std::function<void(const std::string& userId)> accept;
  std::function<void(const std::string& userId)> reject;
  std::function<void(const std::string& userId, const std::string& name)> unblock;
};

// What one row shows.
struct FriendRowData {
  FriendInfo entry;
  FriendRowLook look;
  std::optional<AppActivity> activity;
  bool blocked = false;

  bool operator==(const FriendRowData&) const = default;
};

inline constexpr int kFriendRowHeight = 66;

class FriendRow : public Gtk::EventBox {
 public:
  explicit FriendRow(const FriendRowActions& actions);
  void show(const FriendRowData& data);

  const FriendRowData* shown() const { return shown_ ? &*shown_ : nullptr; }
  Gtk::Label& name() { return name_; }
  Gtk::Label& subtitle() { return subtitle_; }
  Gtk::Label& waiting() { return waiting_; }
  Gtk::Button& acceptButton() { return accept_; }
  Gtk::Button& rejectButton() { return reject_; }
  Gtk::Button& unblockButton() { return unblock_; }
  Gtk::EventBox& avatarArea() { return avatarArea_; }
  // What a click on the row does (tests).
  void click();

 private:
  const FriendRowActions& actions_;
  std::optional<FriendRowData> shown_;
  Gtk::Box box_{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::EventBox avatarArea_;
  ui::UserAvatar avatar_;
  Gtk::Box text_{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label name_;
  Gtk::Label subtitle_;
  ui::AppActivityBadge badge_{false};
  Gtk::Button reject_;
  Gtk::Button accept_;
  Gtk::Label waiting_{"Bekliyor"};
  Gtk::Button unblock_{"Engeli kaldır"};
};

}  // namespace quatrima::friends_ui
