// One direct message: the sender's avatar, a line with the name in its colour, the time and,
// for a message that arrived sealed, a lock; under it the bubble with the text, its links
// clickable and the text selectable. An own message is mirrored to the right. A tile is pooled:
// `show` sets only what differs from the message it showed before.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/components/linkified_text.h"
#include "app/components/user_avatar.h"
#include "app/models/friend_message.h"

namespace quatrima::platform {
class ProcessLauncher;
}

namespace quatrima::friends_ui {

// What a link tap needs: the opener, and where a failed open is told.
struct LinkOpening {
  std::shared_ptr<platform::ProcessLauncher> launcher;
  std::function<void(const std::string&)> showStatus;
};

// At most this wide.
inline constexpr int kMessageTileMaxWidth = 720;

class MessageTile : public Gtk::Box {
 public:
  explicit MessageTile(const LinkOpening& links);

  void show(const FriendMessage& message, bool mine);

  const Gtk::Label& nameLabel() const { return name_; }
  const Gtk::Label& timeLabel() const { return time_; }
  const Gtk::Image& lock() const { return lock_; }
  const ui::LinkifiedText& text() const { return text_; }
  const Gtk::Box& bubble() const { return bubble_; }
  bool mine() const { return mine_; }

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;

 private:
  void mirror(bool mine);

  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 11};
  ui::UserAvatar avatar_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Box head_{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Label name_;
  Gtk::Label time_;
  Gtk::Image lock_;
  Gtk::Box bubble_{Gtk::ORIENTATION_VERTICAL, 0};
  ui::LinkifiedText text_;
  std::optional<FriendMessage> shown_;
  bool mine_ = false;
  bool mirrored_ = false;
};

}  // namespace quatrima::friends_ui
