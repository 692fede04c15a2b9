// The one way tests reach inside the client: plumbing the screens never see (a raw frame, a
// raw send, the restore target) and the waiters and fields whose commands or messages have not
// been built yet, so that a test can set them up as those would.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/client/core/client_core.h"
#include "app/services/client/desktop_tools/desktop_tools_module.h"
#include "app/services/client/files/files_module.h"
#include "app/services/client/voice/voice_module.h"
#include "app/services/client/e2e/e2e_module.h"
#include "app/services/client/outbox/outbox_module.h"
#include "app/services/client/rooms/rooms_module.h"
#include "app/services/client/session/session_module.h"
#include "app/services/client/social/social_module.h"
#include "app/services/quatrima_client.h"

namespace quatrima {

class QuatrimaClientTestAccess {
 public:
  // ---- The core ----
  // A frame as the socket would hand it over (a text, which need not be JSON).
  static void receiveText(QuatrimaClient& client, std::string_view raw) { client.core_->receive(raw); }
  static void receive(QuatrimaClient& client, const nlohmann::json& frame) { client.core_->receive(frame.dump()); }
  static bool send(QuatrimaClient& client, const nlohmann::json& message) { return client.core_->send(message); }
  static void setState(QuatrimaClient& client, QuatrimaStatePtr state) { client.core_->setState(std::move(state)); }
  static void update(QuatrimaClient& client, const QuatrimaStateChanges& changes) { client.core_->update(changes); }
  static const std::string& sessionToken(const QuatrimaClient& client) { return client.core_->sessionToken(); }
  static bool heartbeatRequired(const QuatrimaClient& client) { return client.core_->heartbeatRequired(); }
  static std::vector<std::string> handledTypes(const QuatrimaClient& client) { return client.core_->handledTypes(); }
  static const RestoreTarget& restoreTarget(const QuatrimaClient& client) { return client.core_->restoreTarget(); }
  static bool restoresRoom(const QuatrimaClient& client, const std::string& roomId) {
    return client.core_->restoresRoom(roomId);
  }
  static void completeRestore(QuatrimaClient& client, const std::string& roomId, const std::vector<std::string>& channels) {
    client.core_->completeRestore(roomId, channels);
  }
  static ClientContext& context(QuatrimaClient& client) { return *client.core_; }
  // Sees every lifecycle hook call as (hook, module), in order.
  static void observeHooks(QuatrimaClient& client, std::function<void(std::string_view, std::string_view)> observer) {
    client.core_->observeHooks(std::move(observer));
  }

  // ---- Waiters and fields of commands and messages still to come ----
  static std::optional<qtk::Completer<std::optional<std::string>>>& friendRequest(QuatrimaClient& client) {
    return client.social_->friendRequest_;
  }
  static std::optional<qtk::Completer<std::optional<std::string>>>& accountDeletion(QuatrimaClient& client) {
    return client.session_->accountDeletion_;
  }
  static auto& pendingArchiveRequests(QuatrimaClient& client) {
    return client.rooms_->pendingArchiveRequests_;
  }
  static std::map<std::string, qtk::Completer<OutboxAck>>& outboxAcks(QuatrimaClient& client) {
    return client.outbox_->acks_;
  }
  static const std::optional<std::string>& signInPassword(QuatrimaClient& client) {
    return client.e2e_->signInPassword_;
  }
  static void setPrivacyNoticeStatus(QuatrimaClient& client, bool known, std::string acknowledged) {
    client.session_->privacyNoticeStatusKnown_ = known;
    client.session_->privacyNoticeAcknowledgedVersion_ = std::move(acknowledged);
  }
  static void setPrivacyNoticeVersion(QuatrimaClient& client, std::string version) {
    client.session_->privacyNoticeVersion_ = std::move(version);
  }
  static void startProfileLinkLookup(QuatrimaClient& client) { client.social_->profileLinkLoading_ = true; }
  // The neighbour services behind the voice, files and desktop-tools modules, and their alerts.
  static void attachMediaServices(QuatrimaClient& client, VoiceSessions& media, FileTransferService& files,
                                  RemoteDesktopService& remote, AppAlerts& alerts) {
    client.voice_->useSessions(media);
    client.voice_->useAlerts(alerts);
    client.files_->useFileTransfers(files);
    client.desktopTools_->useRemoteDesktop(remote);
    client.desktopTools_->useAlerts(alerts);
  }
  // The remote-control sessions behind the desktop-tools module alone.
  static void useRemoteDesktop(QuatrimaClient& client, RemoteDesktopService& remote) {
    client.desktopTools_->useRemoteDesktop(remote);
  }
  // The voice channel's session on the attached media engine; nullptr without one.
  static VoiceMesh* voiceMesh(QuatrimaClient& client) { return client.voice_->mesh_.get(); }
  // Push-to-talk as its keys would leave it.
  static void voicePushToTalk(QuatrimaClient& client, bool pressed, bool toggle) {
    client.voice_->mesh_->pushToTalkPressed_ = pressed;
    client.voice_->mesh_->pushToTalkToggle_ = toggle;
  }
  static std::size_t cachedProfiles(QuatrimaClient& client) { return client.core_->profiles().size(); }
  // Puts a stand-in for end-to-end encryption between the chat and the outbox.
  // Gives the rooms module back the end-to-end module's channel keys, as the facade wires them.
  static void useFacadeChannelKeys(QuatrimaClient& client) { client.rooms_->useChannelKeys(*client.e2e_); }
  // Puts stand-ins for every neighbour the room handlers drive.
  template <class Neighbours>
  static void useRoomNeighbours(QuatrimaClient& client, Neighbours& neighbours) {
    client.rooms_->useChannelKeys(neighbours);
    client.rooms_->useOutboxPump(neighbours);
    client.rooms_->useVoice(neighbours);
    client.rooms_->useMemberListeners(neighbours);
    client.rooms_->useVoiceRosterNotices(neighbours);
  }
  static void useChatEncryption(QuatrimaClient& client, ChatEncryption& encryption) {
    client.rooms_->useEncryption(encryption);
    client.social_->useEncryption(encryption);
    client.outbox_->useEncryption(encryption);
  }
};

}  // namespace quatrima
