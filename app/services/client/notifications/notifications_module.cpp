#include "app/services/client/notifications/notifications_module.h"

#include "app/models/game_server_share.h"
#include "app/models/json_read.h"
#include "app/services/app_sounds/app_sounds.h"
#include "app/services/client/core/message_dispatcher.h"

namespace quatrima {

NotificationsModule::NotificationsModule(ClientContext& context, DesktopAlertSources sources)
    : context_(context),
      notifier_(context.launcher(), std::move(sources.logoPath)),
      sounds_(std::move(sources.assetFolder), std::move(sources.makePlayer)) {}

void NotificationsModule::registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules&) {
  dispatcher.on("pushDeviceRegistered", [this](const nlohmann::json& frame) {
    pushStatus_ = json_read::readTrueOnly(frame, {"configured"}) ? "Bu cihaz bildirimler için kaydedildi."
                                                                 : "Cihaz kaydedildi; sunucu FCM anahtarını bekliyor.";
  });
  // Read in the server's order: of a longer rule set, the first 250 rules in that order count.
  dispatcher.onOrdered("notificationPreferences", [this](const nlohmann::ordered_json& frame) {
    const auto settings = frame.find("settings");
    preferences_ = settings != frame.end() ? NotificationPreferences(*settings) : NotificationPreferences();
  });
  dispatcher.on("adminAnnouncement", [this](const nlohmann::json& frame) { handleAnnouncement(frame); });
}

void NotificationsModule::handleAnnouncement(const nlohmann::json& frame) {
  // An announcement is a message to every user: with message notifications off it is dropped
  // whole, the in-app notice included, as a chat message would raise none either.
  if (!preferences_.allows(kNotifyMessages)) return;
  announcementTitle_ = json_read::readText(frame, {"title"});
  announcementBody_ = json_read::readText(frame, {"body"});
  ++announcementSerial_;
  showDesktopNotification(announcementTitle_, announcementBody_);
  playAppMessageSound();
}

void NotificationsModule::onWelcome(const WelcomeMessage& welcome) {
  pushSupported_ = welcome.capabilities.pushNotifications;
  if (!pushSupported_) {
    pushStatus_ = "Bildirimler için sunucu güncellenmeli.";
  } else if (welcome.capabilities.fcmConfigured) {
    pushStatus_ = "FCM sunucu bağlantısı hazır.";
  } else {
    pushStatus_ = "Sunucuda FCM anahtarı henüz yapılandırılmadı.";
  }
}

void NotificationsModule::onSignedIn(const SignedIn&) { syncMobilePush(); }

void NotificationsModule::onSessionEnded(SessionEndReason) { clearMobilePush(); }

void NotificationsModule::dispose() { sounds_.dispose(); }

// ---- Push ------------------------------------------------------------------------------------------

bool NotificationsModule::pushAllowed() const { return pushSupported_ && context_.state().user().has_value(); }

void NotificationsModule::requestNotificationPreferences() {
  if (!pushAllowed()) return;
  context_.send({{"type", "getNotificationPreferences"}});
}

void NotificationsModule::saveNotificationPreferences(const NotificationPreferences& preferences) {
  if (!pushAllowed()) return;
  nlohmann::ordered_json message;
  message["type"] = "setNotificationPreferences";
  message["settings"] = preferences.toJson();
  context_.sendOrdered(message);
}

void NotificationsModule::setPushForeground(bool foreground) {
  if (!pushAllowed()) return;
  context_.send({{"type", "pushForeground"}, {"foreground", foreground}});
}

qtk::Future<void> NotificationsModule::syncMobilePush() {
  requestNotificationPreferences();
  if (pushAllowed()) context_.send({{"type", "getPendingFriendCall"}});
  return qtk::Future<void>::ready();
}

qtk::Future<void> NotificationsModule::clearMobilePush() {
  preferences_ = NotificationPreferences();
  return qtk::Future<void>::ready();
}

// ---- Desktop notifications and app sounds ----------------------------------------------------------

void NotificationsModule::showDesktopNotification(std::string_view title, std::string_view body) {
  if (context_.disposed() || !context_.state().desktopNotifications()) return;
  notifier_.show(title, body);
}

void NotificationsModule::playAppSound(AppSound sound) {
  if (context_.disposed()) return;
  sounds_.play(sound, context_.state().appSounds());
}

void NotificationsModule::playAppMessageSound() {
  const AppSound sound = appSoundFor(AppSoundOccasion::adminAnnouncement);
  playAppSound(sound);
}

void NotificationsModule::playDiagnosticSound() {
  const AppSound sound = appSoundFor(AppSoundOccasion::diagnosticSoundTest);
  playAppSound(sound);
}

bool NotificationsModule::allowsNotification(std::string_view kind, std::optional<std::string_view> senderId) const {
  return preferences_.allows(kind, NotificationSource{std::nullopt, senderId});
}

// The rules see the sender and, for a room message, its channel. An allowed message sounds even
// when it is the user's own (sent from another device); only another member's raises a desktop
// notification.
void NotificationsModule::chatMessageArrived(const std::string& senderId, const std::optional<std::string>& channelId,
                                             const std::string& title, const std::string& body) {
  NotificationSource source{std::nullopt, std::string_view(senderId)};
  if (channelId) source.channelId = std::string_view(*channelId);
  if (!preferences_.allows("messages", source)) return;
  playAppSound(appSoundFor(channelId ? AppSoundOccasion::roomMessage : AppSoundOccasion::directMessage));
  const QuatrimaState& state = context_.state();
  if (state.user() && state.user()->userId == senderId) return;
  // The preview is made only for a notification that will show: a busy channel brings many
  // messages while notifications are off.
  if (!state.desktopNotifications()) return;
  // A shared game server reads as its one-line preview, not as the raw share text.
  showDesktopNotification(title, chatNotificationBody(body));
}

// ---- Voice join and leave notices -------------------------------------------------------------------

void NotificationsModule::voiceRosterArrived(const ImmutableList<RoomUser>& users) {
  const QuatrimaState& state = context_.state();
  // A busy room sends a roster for every presence change, and most change nobody's place in the
  // voice channel: the names stay and there is nothing to announce.
  const bool sameVoice = state.voiceChannelId() && state.voiceChannelId() == voiceRosterChannel_ &&
                         sameVoiceMembers(voiceRosterUsers_, users, *state.voiceChannelId());
  voiceRosterUsers_ = users;
  voiceRosterChannel_ = state.voiceChannelId();
  if (sameVoice) return;
  VoiceRosterChange change = voiceRosterChange(voiceRosterNames_, users, state.voiceChannelId(), state.clientId());
  voiceRosterNames_ = std::move(change.names);
  if (!change.announcement) return;
  const VoiceRosterAnnouncement& notice = *change.announcement;
  QuatrimaStateChanges changes;
  changes.status = notice.text;
  changes.voiceEventMessage = notice.text;
  changes.voiceEventJoined = notice.joined;
  changes.voiceEventSerial = state.voiceEventSerial() + 1;
  context_.update(changes);
  const AppSound sound =
      appSoundFor(notice.joined ? AppSoundOccasion::voiceMemberJoined : AppSoundOccasion::voiceMemberLeft);
  playAppSound(sound);
}

}  // namespace quatrima
