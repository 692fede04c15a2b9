// Notifications and push: the notification preferences, the administrators' announcements and
// push registration. Desktop builds have no push service; the push status still shows what the
// server offers.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/models/notification_preferences.h"
#include "app/services/client/core/client_module.h"
#include "app/services/client/core/module_ports.h"
#include "toolkit/async/future.h"

namespace quatrima {

class AppSoundService;
class DesktopNotifier;

class NotificationsModule final : public ClientModule, public AppAlerts, public ChatAlerts {
 public:
  explicit NotificationsModule(ClientContext& context);
  ~NotificationsModule() override;
  std::string_view name() const override { return "notifications"; }

  // The push status line the notification settings show.
  const std::string& pushStatus() const { return pushStatus_; }

  // The user's notification rules as last sent to the server.
  const NotificationPreferences& preferences() const { return preferences_; }

  // Alerts: each does nothing once the client is disposed or while its setting is off.
  bool allowsNotification(std::string_view kind, std::optional<std::string_view> senderId) const override;
  void showDesktopNotification(const std::string& title, const std::string& body) override;
  void playAppSound(AppSound sound) override;
  // A received room or direct message (not the user's own), as the user's rules allow it.
  void chatMessageArrived(const std::string& senderId, const std::optional<std::string>& channelId,
                          const std::string& title, const std::string& body) override;

 private:
  void registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules& envelope) override;
  void onWelcome(const WelcomeMessage& welcome) override;
  void onSignedIn(const SignedIn& signedIn) override;
  void onSessionEnded(SessionEndReason reason) override;
  void dispose() override;

  qtk::Future<void> syncMobilePush() { return qtk::Future<void>::ready(); }
  qtk::Future<void> clearMobilePush() { return qtk::Future<void>::ready(); }

  ClientContext& context_;
  std::string pushStatus_;
  NotificationPreferences preferences_;
  std::unique_ptr<DesktopNotifier> notifier_;
  std::unique_ptr<AppSoundService> sounds_;
};

}  // namespace quatrima
