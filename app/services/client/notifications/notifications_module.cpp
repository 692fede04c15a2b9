#include "app/services/client/notifications/notifications_module.h"

#include "app/services/client/core/message_dispatcher.h"

namespace quatrima {

void NotificationsModule::registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules&) {
  // The notification messages arrive with their handlers; until then they change nothing.
  for (const char* type : {"pushDeviceRegistered", "notificationPreferences", "adminAnnouncement"}) {
    dispatcher.on(type, [](const nlohmann::json&) {});
  }
}

void NotificationsModule::onWelcome(const WelcomeMessage& welcome) {
  if (!welcome.capabilities.pushNotifications) {
    pushStatus_ = "Bildirimler için sunucu güncellenmeli.";
  } else if (welcome.capabilities.fcmConfigured) {
    pushStatus_ = "FCM sunucu bağlantısı hazır.";
  } else {
    pushStatus_ = "Sunucuda FCM anahtarı henüz yapılandırılmadı.";
  }
}

void NotificationsModule::onSignedIn(const SignedIn&) { syncMobilePush(); }

void NotificationsModule::onSessionEnded(SessionEndReason) { clearMobilePush(); }

}  // namespace quatrima
