// The friend-call commands: calling a friend, answering and ending a call. The call's media
// session belongs to the media engine; these only check, change the call state and send.
#include <algorithm>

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

}  // namespace quatrima
