/*
 * Shows the client's notification rules as switches and, while editing is allowed, sends a whole
 * new rule set when one is turned. A turned switch runs an action that reads the current rules,
 * applies one edit and passes the result to send. Notices from the client lead to render, which
 * builds the page's values anew and updates the view when they changed. The view's widget data
 * holds the screen object, so it goes when the page goes.
 */
#include "app/screens/settings/notification_settings_screen.h"

#include <algorithm>
#include <memory>

#include "app/components/quatrima_dialog.h"
#include "app/screens/screen_kit/shown_value.h"
#include "app/screens/settings/logic/notification_rules_edit.h"
#include "app/screens/settings/views/notification_settings_view.h"
#include "app/services/client/notifications/notifications_module.h"
#include "app/services/quatrima_client.h"

namespace quatrima {
namespace {

using settings::NotificationPageValues;

class NotificationSettingsScreen {
 public:
  NotificationSettingsScreen(QuatrimaClient& client, settings::NotificationSettingsView& view)
      : client_(client), view_(view) {
    // Listening starts before the request, so a change the request brings about can reach render.
    // The callback holds a bare `this`, so the object has to stay at its address.
    subscription_ = client_.listen([this] { render(); });
    client_.notifications().requestNotificationPreferences();
    render();
  }

  // Puts a change of one switch to the server; the switches keep the client's values.
  void send(const NotificationPreferences& next) {
    if (editable()) client_.notifications().saveNotificationPreferences(next);
    // The turned switch may already look changed while the client still holds the old value.
    // Forgetting the last shown values makes render push the client's ones even when they equal
    // those shown before.
    shown_.forget();
    render();
  }

  // Returned as a copy, so an edit works on its own set.
  NotificationPreferences current() const { return client_.notifications().notificationPreferences(); }

 private:
  // Needs both push support and a signed-in user; send uses it as its gate and render passes it to
  // the page.
  bool editable() const { return client_.notifications().pushSupported() && client_.state().user().has_value(); }

  void render() {
    if (client_.disposed()) return;
    const NotificationPreferences& rules = client_.notifications().notificationPreferences();
    NotificationPageValues values;
    values.pushStatus = client_.notifications().pushStatus();
    values.editable = editable();
    values.enabled = rules.enabled;
    values.messages = rules.messages;
    values.calls = rules.calls;
    values.channels = settings::channelSwitchRows(client_.state().channels(), rules);
    values.people = settings::personSwitchRows(client_.state().friends(), rules);
    if (shown_.changed(values)) view_.update(values);
  }

  QuatrimaClient& client_;
  settings::NotificationSettingsView& view_;
  ShownValue<NotificationPageValues> shown_;
  qtk::Subscription subscription_;
};

}  // namespace

qtk::Future<void> openNotificationSettings(Gtk::Overlay& host, QuatrimaClient& client) {
  // Leaves 48 pixels of the host free but keeps at least 360: a host 1280 wide gives 1232, one 380
  // wide gives 360.
  const int width = std::max(360, host.get_allocated_width() - 48);
  const int height = std::max(360, host.get_allocated_height() - 48);
  auto closed = ui::showQuatrimaDialog<bool>(host, [&client, width, height](std::shared_ptr<ui::DialogRoute<bool>> route) {
    // The view needs its actions when it is built, and the screen needs the view, so the actions
    // capture a holder that is filled afterwards. Until then a change finds it empty and does
    // nothing.
    auto screen = std::make_shared<std::unique_ptr<NotificationSettingsScreen>>();
    settings::NotificationPageActions actions;
    const auto change = [screen](auto edit) {
      if (*screen) (*screen)->send(edit((*screen)->current()));
    };
    actions.turnGlobal = [change](settings::GlobalNotificationSwitch which, bool on) {
      change([&](const NotificationPreferences& rules) { return settings::withGlobalSwitch(rules, which, on); });
    };
    actions.turnChannel = [change](const std::string& channelId, bool on) {
      change([&](const NotificationPreferences& rules) { return settings::withChannelMessages(rules, channelId, on); });
    };
    actions.turnPerson = [change](const std::string& userId, std::string_view kind, bool on) {
      change([&](const NotificationPreferences& rules) { return settings::withPersonSwitch(rules, userId, kind, on); });
    };
    actions.back = [route] { route->pop(); };
    auto* view = Gtk::make_managed<settings::NotificationSettingsView>(width, height, std::move(actions));
    *screen = std::make_unique<NotificationSettingsScreen>(client, *view);
    // The binding lives exactly as long as the page's widgets.
    view->set_data("quatrima-binding", new std::shared_ptr<std::unique_ptr<NotificationSettingsScreen>>(screen),
                   [](void* data) { delete static_cast<std::shared_ptr<std::unique_ptr<NotificationSettingsScreen>>*>(data); });
    return static_cast<Gtk::Widget*>(view);
  });
  co_await closed;
}

}  // namespace quatrima
