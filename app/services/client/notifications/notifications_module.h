// Notifications and push: the user's notification rules as the server keeps them, the push
// messages (desktop builds register no push token; they exchange the rules, ask for a pending
// friend call and report foreground changes), the administrators' announcements, and the
// desktop notifications and app sounds every module raises through AppAlerts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/models/notification_preferences.h"
#include "app/services/app_sounds/app_sound_service.h"
#include "app/services/app_sounds/voice_roster_change.h"
#include "app/services/client/core/client_module.h"
#include "app/services/client/core/module_ports.h"
#include "app/services/desktop_notifications/desktop_notifier.h"
#include "toolkit/async/future.h"

namespace quatrima {

// Where the alerts come from; the facade fills in the installed program's assets.
struct DesktopAlertSources {
  std::filesystem::path assetFolder;  // the app's "assets" folder (sounds are under it)
  std::filesystem::path logoPath;     // the icon of every notification
  AppSoundService::PlayerFactory makePlayer = makeGstAudioPlayer;
};

class NotificationsModule final : public ClientModule, public AppAlerts, public VoiceRosterNotices {
 public:
  NotificationsModule(ClientContext& context, DesktopAlertSources sources);
  std::string_view name() const override { return "notifications"; }

  // The push status line the notification settings show.
  const std::string& pushStatus() const { return pushStatus_; }
  // The server's "welcome" offered push notifications.
  bool pushSupported() const { return pushSupported_; }
  // The rules as the server last sent them; the defaults until then and after a sign-out.
  const NotificationPreferences& notificationPreferences() const { return preferences_; }

  // The last announcement of the administrators; the app shell shows it whenever the serial
  // changes.
  const std::string& adminAnnouncementTitle() const { return announcementTitle_; }
  const std::string& adminAnnouncementBody() const { return announcementBody_; }
  std::int64_t adminAnnouncementSerial() const { return announcementSerial_; }

  // ---- Push commands: each sends only while push is supported and a user is signed in.
  void requestNotificationPreferences();
  // The client's own copy changes when the server answers with "notificationPreferences".
  void saveNotificationPreferences(const NotificationPreferences& preferences);
  void setPushForeground(bool foreground);

  // ---- AppAlerts
  bool allowsNotification(std::string_view kind, std::optional<std::string_view> senderId) const override;
  void showDesktopNotification(std::string_view title, std::string_view body) override;
  void playAppSound(AppSound sound) override;
  // A received room or direct message (not the user's own), as the user's rules allow it.
  void chatMessageArrived(const std::string& senderId, const std::optional<std::string>& channelId,
                          const std::string& title, const std::string& body) override;
  void playAppMessageSound();
  // The sound test of the diagnostics screen.
  void playDiagnosticSound();
  // ---- VoiceRosterNotices: a member who joined the user's voice channel, else one who left,
  // is announced on the status line and the voice event (its counter raised) with the join or
  // leave sound; the first roster after joining announces nothing.
  void voiceRosterArrived(const ImmutableList<RoomUser>& users) override;

  // App sound players still playing.
  std::size_t playingSoundCount() const { return sounds_.playingCount(); }

 private:
  friend class QuatrimaClientTestAccess;

  void registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules& envelope) override;
  void onWelcome(const WelcomeMessage& welcome) override;
  void onSignedIn(const SignedIn& signedIn) override;
  void onSessionEnded(SessionEndReason reason) override;
  void dispose() override;

  bool pushAllowed() const;
  qtk::Future<void> syncMobilePush();
  qtk::Future<void> clearMobilePush();
  void handleAnnouncement(const nlohmann::json& frame);

  ClientContext& context_;
  DesktopNotifier notifier_;
  AppSoundService sounds_;
  std::string pushStatus_;
  bool pushSupported_ = false;
  NotificationPreferences preferences_;
  std::string announcementTitle_;
  std::string announcementBody_;
  std::int64_t announcementSerial_ = 0;
  // The other members of the user's voice channel at the previous roster; empty outside voice.
  VoiceRosterNames voiceRosterNames_;
  // The roster's members and the voice channel those names were taken from.
  ImmutableList<RoomUser> voiceRosterUsers_;
  std::optional<std::string> voiceRosterChannel_;
};

}  // namespace quatrima
