#include "app/services/client/settings/client_audio_host.h"

#include <exception>

#include "app/services/client/core/client_platform.h"
#include "app/services/desktop_notifications/desktop_notifier.h"

namespace quatrima {

qtk::Future<void> ClientAudioHost::configureGlobalShortcuts() {
  return desktopInput_ != nullptr ? desktopInput_->configureGlobalShortcuts() : qtk::Future<void>::ready();
}

void ClientAudioHost::announceRemoteGameAvailability() {
  if (desktopInput_ != nullptr) desktopInput_->announceRemoteGameAvailability();
}

qtk::Future<void> ClientAudioHost::applyStartOnBoot() {
  // A small file in the user's configuration folder: written here on the loop; its failure
  // (a folder that cannot be created) fails the save that asked for it.
  try {
    quatrima::applyStartOnBoot(autostartSources(), context_.state().startOnBoot(), runningExecutablePath(),
                               bundledAssetPath(kQuatrimaLogoAsset));
    return qtk::Future<void>::ready();
  } catch (...) {
    return qtk::Future<void>::failed(std::current_exception());
  }
}

void ClientAudioHost::setPresence(std::string presence, bool showLastSeen) {
  if (presence_ != nullptr) presence_->setPresence(presence, showLastSeen);
}

}  // namespace quatrima
