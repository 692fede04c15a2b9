// Under a user's name: what that user is playing or using now ("<name> oynuyor" or
// "<name> kullanıyor"), with a controller or app-grid icon. Shows nothing (and takes no room)
// while the user is offline or has no fresh activity. The screen passes the client's current
// answer on each notification.
#pragma once

#include <memory>
#include <optional>

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "app/components/activity_scrolling_label.h"
#include "app/models/app_activity.h"

namespace quatrima::ui {

class AppActivityBadge : public Gtk::Box {
 public:
  explicit AppActivityBadge(bool scrolling);

  // `activity` is the client's appActivityFor(userId); `online` the caller's knowledge.
  void update(bool online, const std::optional<AppActivity>& activity);
  bool showing() const { return get_visible(); }

 private:
  bool scrolling_;
  Gtk::Image icon_;
  Gtk::Label label_;
  std::unique_ptr<ActivityScrollingLabel> marquee_;
};

}  // namespace quatrima::ui
