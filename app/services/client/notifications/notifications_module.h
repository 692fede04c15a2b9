// Notifications and push: the notification preferences, the administrators' announcements and
// push registration. Desktop builds have no push service; the push status still shows what the
// server offers.
#pragma once

#include <string>

#include "app/services/client/core/client_module.h"
#include "toolkit/async/future.h"

namespace quatrima {

class NotificationsModule final : public ClientModule {
 public:
  explicit NotificationsModule(ClientContext& context) : context_(context) {}
  std::string_view name() const override { return "notifications"; }

  // The push status line the notification settings show.
  const std::string& pushStatus() const { return pushStatus_; }

 private:
  void registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules& envelope) override;
  void onWelcome(const WelcomeMessage& welcome) override;
  void onSignedIn(const SignedIn& signedIn) override;
  void onSessionEnded(SessionEndReason reason) override;

  qtk::Future<void> syncMobilePush() { return qtk::Future<void>::ready(); }
  qtk::Future<void> clearMobilePush() { return qtk::Future<void>::ready(); }

  [[maybe_unused]] ClientContext& context_;
  std::string pushStatus_;
};

}  // namespace quatrima
