// Rooms, channels, members, moderation and room chat: the room messages, the archive
// bookkeeping and the app version of each voice peer.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "app/services/client/core/client_module.h"
#include "app/services/client/rooms/room_chat.h"

namespace quatrima {

class RoomsModule final : public ClientModule {
 public:
  explicit RoomsModule(ClientContext& context) : context_(context), chat_(context) {}
  std::string_view name() const override { return "rooms"; }

  // Where the room chat reports the server's answers to queued messages.
  void useOutbox(OutboxQueue& outbox) { chat_.useOutbox(outbox); }
  // Where room envelopes are opened, and how the user is told of new messages.
  void useEncryption(ChatEncryption& encryption) { chat_.useEncryption(encryption); }
  void useAlerts(ChatAlerts& alerts) { chat_.useAlerts(alerts); }

  // The selected channel's chat and its commands.
  RoomChat& chat() { return chat_; }

  // The last archive announcement and its counter; the app shell toasts each new one.
  const std::string& roomArchiveNotice() const { return roomArchiveNotice_; }
  std::int64_t roomArchiveNoticeSerial() const { return roomArchiveNoticeSerial_; }

  // Requests the sign-in starts; it sends nothing until the room commands arrive.
  void listRooms() {}

 private:
  friend class QuatrimaClientTestAccess;

  void registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules& envelope) override;
  void onWelcome(const WelcomeMessage& welcome) override;
  void onSignedIn(const SignedIn& signedIn) override;
  void onServerError(const ServerErrorMessage& error, ServerErrorOutcome& outcome) override;
  void onSessionEnded(SessionEndReason reason) override;
  void endWaitsForDispose() override;
  void addDiagnostics(DiagnosticFacts& facts) const override;

  // Announces an archive result: notice, counter and status line, without a notification.
  void announceRoomArchive(const std::string& text);

  ClientContext& context_;
  RoomChat chat_;
  // Room archive requests waiting for their answer.
  std::set<std::string> pendingArchiveRoomIds_;
  std::map<std::string, std::chrono::steady_clock::time_point> archiveRequestTimes_;
  std::string roomArchiveNotice_;
  std::int64_t roomArchiveNoticeSerial_ = 0;
  // App version of each voice peer by connection id, filled by "roster".
  std::map<std::string, std::string> peerAppVersions_;
};

}  // namespace quatrima
