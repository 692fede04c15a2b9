// The friend-call commands (calling a friend, answering and ending a call) and the server's
// call messages that need more than the state: a blocked caller, a stale end, the signals. The
// call's media session belongs to the voice sessions; these only check, change the call state
// and send.
#include <algorithm>

#include "app/models/friend_call_signal.h"
#include "app/models/json_read.h"
#include "app/models/media_messages.h"
#include "app/models/text_units.h"
#include "app/services/client/voice/voice_module.h"

namespace quatrima {
namespace {

// The call id a call's end names: the running call's, else the placed one's, else the ringing one's.
std::string callIdToEnd(const QuatrimaState& state) {
  if (state.activeCallId()) return *state.activeCallId();
  if (state.outgoingCallId()) return *state.outgoingCallId();
  if (state.incomingCallId()) return *state.incomingCallId();
  return {};
}

}  // namespace

void VoiceModule::startFriendCall(const std::string& userId) {
  const std::string target(trimWhitespace(userId));
  const QuatrimaState& state = context_.state();
  if (target.empty() || isBlocked(state.friends(), target)) return;
  if (state.inFriendCall() || state.incomingCallId() || state.outgoingCallId()) {
    context_.setStatusMessage("Zaten devam eden bir arama var.");
    return;
  }
  if (restriction_ != nullptr && restriction_->communicationMuted()) {
    context_.setStatusMessage("İletişim yetkiniz geçici olarak kısıtlandı.");
    return;
  }
  context_.send({{"type", "friendCall"}, {"targetUserId", target}});
}

void VoiceModule::acceptFriendCall() {
  const auto& callId = context_.state().incomingCallId();
  if (!callId || callId->empty()) return;
  const std::string id = *callId;
  QuatrimaStateChanges changes;
  changes.callStatus = "Arama kabul ediliyor…";
  context_.update(changes);
  context_.notify();
  context_.send({{"type", "friendCallAccept"}, {"callId", id}});
}

void VoiceModule::rejectFriendCall() {
  const auto& callId = context_.state().incomingCallId();
  if (!callId || callId->empty()) return;
  context_.send({{"type", "friendCallReject"}, {"callId", *callId}});
  QuatrimaStateChanges changes;
  changes.clearIncomingCall = true;
  changes.callStatus = "";
  context_.update(changes);
  context_.notify();
}

qtk::Future<void> VoiceModule::endFriendCall() {
  const std::string callId = callIdToEnd(context_.state());
  if (callId.empty()) co_return;
  if (!context_.state().inFriendCall() && !sessions_->friendCallSessionRunning()) {
    // Still ringing or being placed: no media to close, only the server and the state to tell.
    context_.send({{"type", "friendCallEnd"}, {"callId", callId}});
    QuatrimaStateChanges changes;
    changes.clearIncomingCall = true;
    changes.clearOutgoingCall = true;
    changes.callStatus = "";
    context_.update(changes);
    context_.notify();
    co_return;
  }
  auto closing = closeFriendCallSession(true);
  co_await closing;
}

void VoiceModule::ringUnlessBlocked(const nlohmann::json& frame) {
  const PartyMessage call = PartyMessage::fromJson(frame, "callId", "from");
  const std::string callerId = call.user.is_object() ? json_read::readText(call.user, {"userId"}) : std::string();
  if (!callerId.empty() && isBlocked(context_.state().friends(), callerId)) {
    // The blocked caller hears a refusal at once; nothing rings, sounds or shows here.
    if (!call.id.empty()) context_.send({{"type", "friendCallReject"}, {"callId", call.id}});
    return;
  }
  handleFriendCallIncoming(frame);
}

void VoiceModule::handleFriendCallEnded(const nlohmann::json& frame) {
  const std::string callId = json_read::readText(frame, {"callId"});
  // The server confirming the end of a call this client already ended (because another call
  // replaced it) must not end the call that runs now.
  if (!callId.empty() && sessions_->friendCallEndedBefore(callId)) return;
  auto closing = closeFriendCallSession(false);
  (void)closing;
}

void VoiceModule::handleFriendSignal(const nlohmann::json& frame) {
  const PeerSignal signal = PeerSignal::fromJson(frame, "callId");
  if (!signal.data) return;
  const FriendCallSignal decoded = FriendCallSignal::fromJson(*signal.data);
  if (!decoded.empty()) sessions_->receiveFriendSignal(signal.sessionId, signal.from, decoded);
}

FriendCallSession* VoiceModule::friendCall() { return mesh_ ? &mesh_->friendCall() : nullptr; }

bool VoiceModule::friendCallScreenAudioMuted() {
  FriendCallSession* call = friendCall();
  return call != nullptr && call->screenAudioMuted();
}

void VoiceModule::setFriendCallScreenAudioMuted(bool muted) {
  if (FriendCallSession* call = friendCall()) call->setScreenAudioMuted(muted);
}

}  // namespace quatrima
