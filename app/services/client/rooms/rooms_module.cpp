#include "app/services/client/rooms/rooms_module.h"

#include "app/services/client/core/message_dispatcher.h"

namespace quatrima {

void RoomsModule::registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules&) {
  registerRoomListHandlers(dispatcher);
  registerRoomHandlers(dispatcher);
  registerMemberHandlers(dispatcher);
  chat_.registerHandlers(dispatcher);
}

void RoomsModule::onWelcome(const WelcomeMessage&) {
  archiveRequestTimes_.clear();
  pendingArchiveRequests_.clear();
  peerAppVersions_.clear();
  // The versions are read again from the next roster on.
  rosterReads_ = RosterReads();
}

void RoomsModule::onSignedIn(const SignedIn&) { listRooms(); }

void RoomsModule::onServerError(const ServerErrorMessage& error, ServerErrorOutcome& outcome) {
  // A refusal while an archive request waits is the archive's answer, told in its own words.
  if (error.code != "room_access_denied" || pendingArchiveRequests_.empty()) return;
  // The room was moved at once when the request went out; it goes back at once too, so the
  // list does not show a state the server refused until the next "roomList".
  const PendingArchiveRequest refused = pendingArchiveRequests_.front();
  pendingArchiveRequests_.pop_front();
  applyRoomArchived(refused.roomId, refused.flagBefore, false);
  announceRoomArchive("Bu odayı arşivleyemezsiniz.");
  outcome.text = "Bu odayı arşivleyemezsiniz.";
}

void RoomsModule::onSessionEnded(SessionEndReason) { pendingArchiveRequests_.clear(); }

void RoomsModule::endWaitsForDispose() { chat_.endWaits(); }

void RoomsModule::addDiagnostics(DiagnosticFacts& facts) const { facts.peerAppVersions = peerAppVersions_; }

}  // namespace quatrima
