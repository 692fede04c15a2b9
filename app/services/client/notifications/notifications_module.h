// Notifications and push: the notification preferences, the administrators' announcements and
// push registration. Desktop builds have no push service; the push status still shows what the
// server offers.
#pragma once

#include <optional>
#include <string>

#include "app/services/client/core/client_module.h"
#include "app/services/client/core/module_ports.h"
#include "toolkit/async/future.h"

namespace quatrima {

class NotificationsModule final : public ClientModule, public ChatAlerts {
 public:
  explicit NotificationsModule(ClientContext& context) : context_(context) {}
  std::string_view name() const override { return "notifications"; }

  // The push status line the notification settings show.
  const std::string& pushStatus() const { return pushStatus_; }

  // Desktop notifications of chat events through notify-send.
  void showDesktopNotification(const std::string& title, const std::string& body) override;
  void chatMessageArrived(const std::string& senderId, const std::optional<std::string>& channelId,
                          const std::string& title, const std::string& body) override;

 private:
  void registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules& envelope) override;
  void onWelcome(const WelcomeMessage& welcome) override;
  void onSignedIn(const SignedIn& signedIn) override;
  void onSessionEnded(SessionEndReason reason) override;

  qtk::Future<void> syncMobilePush() { return qtk::Future<void>::ready(); }
  qtk::Future<void> clearMobilePush() { return qtk::Future<void>::ready(); }

  ClientContext& context_;
  std::string pushStatus_;
};

}  // namespace quatrima
