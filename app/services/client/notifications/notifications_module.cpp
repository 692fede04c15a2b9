#include "app/services/client/notifications/notifications_module.h"

#include "app/services/client/core/client_platform.h"
#include "app/services/client/core/message_dispatcher.h"
#include "app/services/desktop_notifications/desktop_notifier.h"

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

void NotificationsModule::showDesktopNotification(const std::string& title, const std::string& body) {
  DesktopNotifier(context_.launcher(), bundledAssetPath(kQuatrimaLogoAsset)).show(title, body);
}

// The user's own messages (from another device) raise no notification. The notification
// preferences and the message sound join here with the notification settings.
void NotificationsModule::chatMessageArrived(const std::string& senderId, const std::optional<std::string>&,
                                             const std::string& title, const std::string& body) {
  const auto& user = context_.state().user();
  if (user && user->userId == senderId) return;
  showDesktopNotification(title, body);
}

}  // namespace quatrima
