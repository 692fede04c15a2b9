// The client as the audio settings, the microphone test and the device monitor see it: the
// snapshot and stores through the module's ClientContext, the presence and the desktop tools
// through their ports (nothing happens while a port is not wired), the autostart entry on disk.
#pragma once

#include <memory>

#include "app/services/audio/audio_settings_host.h"
#include "app/services/client/core/client_context.h"
#include "app/services/client/core/module_ports.h"
#include "app/services/client/settings/settings_devices.h"

namespace quatrima {

class ClientAudioHost final : public AudioSettingsHost {
 public:
  ClientAudioHost(ClientContext& context, std::shared_ptr<RealtimeMedia> media,
                  std::optional<AutostartSources> autostart)
      : context_(context), media_(std::move(media)), autostart_(std::move(autostart)) {}

  // Where the autostart entry lives now.
  AutostartSources autostartSources() const { return autostart_ ? *autostart_ : AutostartSources::fromProcess(); }

  const QuatrimaState& state() const override { return context_.state(); }
  void updateState(const QuatrimaStateChanges& changes) override { context_.update(changes); }
  void notify() override { context_.notify(); }
  bool disposed() const override { return context_.disposed(); }
  platform::PreferenceStore* heldPreferences() override { return context_.preferences(); }
  platform::PreferenceStore& openPreferences() override { return context_.openPreferences(); }
  void record(std::string category, std::string message, std::string level) override {
    context_.record(std::move(category), std::move(message), std::move(level));
  }
  qtk::Future<void> configureGlobalShortcuts() override;
  void announceRemoteGameAvailability() override;
  qtk::Future<void> applyStartOnBoot() override;
  void setPresence(std::string presence, bool showLastSeen) override;
  RealtimeMedia& media() override { return *media_; }

 private:
  friend class SettingsModule;

  void usePresence(PresenceControl& presence) { presence_ = &presence; }
  void useDesktopInput(DesktopInputControl& desktopInput) { desktopInput_ = &desktopInput; }

  ClientContext& context_;
  std::shared_ptr<RealtimeMedia> media_;
  std::optional<AutostartSources> autostart_;
  PresenceControl* presence_ = nullptr;
  DesktopInputControl* desktopInput_ = nullptr;
};

}  // namespace quatrima
