// "Bildirimler": the push status line, the three account-wide switches, a switch per channel of
// the open room and a folding row of two switches per friend. Every switch shows what it is
// given; a turn is only reported, never kept (the server's answer brings the new values).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include "app/screens/settings/logic/notification_rules_edit.h"
#include "app/screens/settings/views/settings_widgets.h"

namespace quatrima::settings {

struct NotificationPageValues {
  std::string pushStatus;
  bool editable = false;
  bool enabled = true;
  bool messages = true;
  bool calls = true;
  std::vector<ChannelSwitchRow> channels;
  std::vector<PersonSwitchRow> people;
  bool operator==(const NotificationPageValues&) const = default;
};

struct NotificationPageActions {
  std::function<void(GlobalNotificationSwitch, bool)> turnGlobal;
  std::function<void(const std::string& channelId, bool)> turnChannel;
  std::function<void(const std::string& userId, std::string_view kind, bool)> turnPerson;
  std::function<void()> back;
};

class NotificationSettingsView : public Gtk::Box {
 public:
  NotificationSettingsView(int width, int height, NotificationPageActions actions);
  void update(const NotificationPageValues& values);

  SwitchRow& enabledSwitch() { return enabled_; }
  SwitchRow& messagesSwitch() { return messages_; }
  SwitchRow& callsSwitch() { return calls_; }
  // The rows now shown, in order.
  std::vector<SwitchRow*> channelSwitches();
  std::vector<std::pair<SwitchRow*, SwitchRow*>> personSwitches();
  const Gtk::Label& pushStatus() const { return status_; }
  Gtk::Button& backButton() { return back_; }

 private:
  struct PersonRow;

  NotificationPageActions actions_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::ScrolledWindow scroll_;
  Gtk::Button back_;
  Gtk::Label status_;
  SwitchRow enabled_;
  SwitchRow messages_;
  SwitchRow calls_;
  Gtk::Box channelBox_{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Box personBox_{Gtk::ORIENTATION_VERTICAL, 8};
  std::vector<std::string> channelIds_;
  std::vector<std::unique_ptr<SwitchRow>> channelRows_;
  std::vector<std::string> personIds_;
  std::vector<std::unique_ptr<PersonRow>> personRows_;
};

}  // namespace quatrima::settings
