#include "app/services/client/notifications/notifications_module.h"

#include "app/services/app_sounds/app_sound_service.h"
#include "app/services/client/core/client_platform.h"
#include "app/services/client/core/message_dispatcher.h"
#include "app/services/desktop_notifications/desktop_notifier.h"

namespace quatrima {

NotificationsModule::NotificationsModule(ClientContext& context)
    : context_(context),
      notifier_(std::make_unique<DesktopNotifier>(context.launcher(), bundledAssetPath(kQuatrimaLogoAsset))),
      sounds_(std::make_unique<AppSoundService>(bundledAssetPath(""))) {}

NotificationsModule::~NotificationsModule() = default;

bool NotificationsModule::allowsNotification(std::string_view kind, std::optional<std::string_view> senderId) const {
  return preferences_.allows(kind, NotificationSource{std::nullopt, senderId});
}

void NotificationsModule::showDesktopNotification(const std::string& title, const std::string& body) {
  if (context_.disposed() || !context_.state().desktopNotifications()) return;
  notifier_->show(title, body);
}

void NotificationsModule::playAppSound(AppSound sound) {
  if (context_.disposed()) return;
  sounds_->play(sound, context_.state().appSounds());
}

void NotificationsModule::dispose() { sounds_->dispose(); }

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


// The user's own messages (from another device) raise no notification. The notification
// preferences and the message sound join here with the notification settings.
void NotificationsModule::chatMessageArrived(const std::string& senderId, const std::optional<std::string>&,
                                             const std::string& title, const std::string& body) {
  const auto& user = context_.state().user();
  if (user && user->userId == senderId) return;
  if (!allowsNotification("messages", std::optional<std::string_view>(senderId))) return;
  showDesktopNotification(title, body);
}

}  // namespace quatrima
