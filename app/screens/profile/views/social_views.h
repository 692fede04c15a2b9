// The views of the friend relation's dialogs: the friend profile with its action orbit, the
// report dialog, the add friend dialog, the blocked users list, the unblock question and the
// "last seen off" question. They take plain values and callbacks.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/textview.h>

#include "app/components/app_activity_badge.h"
#include "app/components/profile_action_orbit.h"
#include "app/components/user_avatar.h"
#include "app/components/view_lifetime.h"
#include "app/models/friend_info.h"
#include "app/screens/profile/logic/friend_profile_rules.h"
#include "toolkit/async/future.h"

namespace quatrima::profile {

struct FriendProfileFacts {
  FriendInfo entry;
  bool blocked = false;
  // The offline text of the friend list ("çevrimdışı" or the last-seen line).
  std::string offlineLabel = "çevrimdışı";
};

// The friend profile dialog's content; `act` runs an orbit action, `remove` is "Arkadaşlıktan
// çıkar", `close` the close button.
class FriendProfileView : public Gtk::Box, public ui::ViewLifetime {
 public:
  FriendProfileView(const FriendProfileFacts& facts, std::function<void(FriendAction)> act, std::function<void()> remove,
                    std::function<void()> close, ui::UserAvatar::ProfileImageLoader loadImage = {});
  ui::ProfileActionOrbit& orbit() { return orbit_; }
  ui::AppActivityBadge& activity() { return activity_; }

 private:
  ui::ProfileActionOrbit orbit_;
  ui::AppActivityBadge activity_{false};
};

struct ReportAnswer {
  std::string category;
  std::string reason;
};
// The report dialog: the answer when "Gönder" was pressed, none otherwise.
qtk::Future<std::optional<ReportAnswer>> askReport(Gtk::Overlay& host, const std::string& name);

// The add friend dialog's content.
class AddFriendView : public Gtk::Box, public ui::ViewLifetime {
 public:
  AddFriendView(std::function<void(std::string typed)> send, std::function<void()> close);
  // While sending the field and the button are off and the button spins.
  void setSending(bool sending);
  // The line under the field; none hides it. A success also empties the field and names the
  // close button "Kapat".
  void setMessage(const std::optional<std::string>& message, bool succeeded);

  Gtk::Entry& username() { return username_; }
  Gtk::Button& sendButton() { return send_; }
  Gtk::Button& closeButton() { return close_; }
  const Gtk::Label& message() const { return message_; }
  bool sending() const { return sending_; }

 private:
  std::function<void(std::string)> sendTyped_;
  bool sending_ = false;
  bool clearing_ = false;
  Gtk::Entry username_;
  Gtk::Label message_;
  Gtk::Button close_;
  Gtk::Button send_;
  Gtk::Spinner spinner_;
  Gtk::Label sendLabel_{"İstek gönder"};
};

// The blocked users dialog's content: a row per blocked entry, kept in the friend list's order.
class BlockedUsersView : public Gtk::Box, public ui::ViewLifetime {
 public:
  BlockedUsersView(std::function<void(const FriendInfo&)> unblock, std::function<void()> close,
                   ui::UserAvatar::ProfileImageLoader loadImage = {});
  void setBlocked(const std::vector<FriendInfo>& blocked);
  std::size_t rowCount() const { return shown_.size(); }

 private:
  std::function<void(const FriendInfo&)> unblock_;
  ui::UserAvatar::ProfileImageLoader loadImage_;
  std::vector<FriendInfo> shown_;
  Gtk::Label empty_{"Engellenen kullanıcı yok."};
  Gtk::ScrolledWindow scroll_;
  Gtk::Box rows_{Gtk::ORIENTATION_VERTICAL, 6};
};

// A question with a "no" and a filled "yes" button (named `yesName`): true for yes, false for no
// or a dismissal. `name` names the dialog's card.
qtk::Future<bool> askYesNo(Gtk::Overlay& host, const std::string& name, const std::string& title, const std::string& text,
                           const char* no, const char* yes, const std::string& yesName, const char* icon = nullptr);

// "Engel kaldırılsın mı?": true for "Engeli kaldır", false for "Vazgeç" or a dismissal.
qtk::Future<bool> askUnblock(Gtk::Overlay& host, const std::string& name);

// "Son çevrimiçi bilgisini kapat": true for "Kapat".
qtk::Future<bool> askLastSeenOff(Gtk::Overlay& host);

}  // namespace quatrima::profile
