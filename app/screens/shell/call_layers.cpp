#include "app/screens/shell/call_layers.h"

#include <algorithm>

#include "app/services/client/notifications/notifications_module.h"
#include "app/services/client/rooms/rooms_module.h"
#include "app/services/client/social/social_module.h"
#include "app/services/client/voice/voice_module.h"
#include "app/services/quatrima_client.h"
#include "app/shell/call_overlays.h"
#include "app/screens/call/friend_call_screen.h"
#include "app/screens/shell/views/call_panel.h"
#include "app/screens/shell/views/invite_panel.h"
#include "toolkit/async/scheduler.h"

namespace quatrima {
namespace {

bool hasLayer(const RoutePlan& plan, ShellLayer layer) {
  return std::find(plan.layers.begin(), plan.layers.end(), layer) != plan.layers.end();
}

}  // namespace

CallLayers::CallLayers(Gtk::Overlay& host, QuatrimaClient& client) : host_(host), client_(client) {
  // The running call's screen lies under the ringing panel, so a second call still shows.
  callScreen_ = std::make_unique<FriendCallScreen>(client_, host_, [this] { host_.queue_resize(); });
  // The ringing panel is built with the first call; its place in the stack is taken now.
  callPanel_ = Gtk::make_managed<ui::DeferredChild<CallPanel>>(
      [this] { return Gtk::make_managed<CallPanel>([this](CallPanelAction action) { act(action); }); });
  host_.add_overlay(*callPanel_);
  // The invitation's slot passes clicks on while it is empty.
  inviteSlot_ = Gtk::make_managed<Gtk::Box>();
  inviteSlot_->set_no_show_all(true);
  host_.add_overlay(*inviteSlot_);
  placement_ = host_.signal_get_child_position().connect(
      [this](Gtk::Widget* child, Gdk::Rectangle& box) { return placeChild(child, box); }, false);
  auto initializing = mobileCalls_.initialize();
  (void)initializing;
}

CallPanel& CallLayers::callPanel() { return callPanel_->get(); }

void CallLayers::act(CallPanelAction action) {
  VoiceModule& voice = client_.voice();
  switch (action) {
    case CallPanelAction::Accept:
      voice.acceptFriendCall();
      break;
    case CallPanelAction::Reject:
      voice.rejectFriendCall();
      break;
    case CallPanelAction::End: {
      auto ending = voice.endFriendCall();
      (void)ending;
      break;
    }
  }
}

CallLayers::~CallLayers() {
  placement_.disconnect();
  if (invitePanel_ != nullptr) inviteSlot_->remove(*invitePanel_);
  auto cancelling = mobileCalls_.cancelIncoming();
  (void)cancelling;
  mobileCalls_.dispose();
}

bool CallLayers::placeChild(Gtk::Widget* child, Gdk::Rectangle& box) {
  if (child == &callScreen_->layer()) {
    box = callScreen_->placement(host_.get_allocated_width(), host_.get_allocated_height());
    return true;
  }
  if (child != callPanel_) return false;
  const CallPanelPlacement place = callPanelPlacement(host_.get_allocated_width());
  int minimum = 0;
  int natural = 0;
  callPanel_->get_preferred_height_for_width(place.width, minimum, natural);
  box = Gdk::Rectangle(place.x, place.y, place.width, natural);
  return true;
}

void CallLayers::show(const RoutePlan& plan) {
  callScreenLayer_ = hasLayer(plan, ShellLayer::FriendCall);
  showLayers(hasLayer(plan, ShellLayer::CallPanel), hasLayer(plan, ShellLayer::InvitePanel));
}

void CallLayers::followState() { showLayers(layers_.callLayer, layers_.inviteLayer); }

void CallLayers::showLayers(bool callLayer, bool inviteLayer) {
  // The panels show only what the state and the plan say (and the host's width while an
  // invitation is stacked), so a notification that wrote no state leaves them as they are.
  // The call's media changes without the state (a video arrives): the call screen reads it
  // at every notification while a call runs.
  callScreen_->follow(callScreenLayer_);
  const ReadInputs inputs{client_.stateRevision(), callLayer, inviteLayer};
  layers_ = inputs;
  if (invitePanel_ == nullptr && !readInputs_.changed(inputs)) return;
  const QuatrimaState& state = client_.state();
  Shown now;
  if (inputs.callLayer) now.call = callPanelPlan(state.incomingCallFrom(), state.outgoingCallTarget());
  now.invite = inputs.inviteLayer && state.pendingInviteRoomId().has_value();
  if (now.invite) {
    now.roomId = *state.pendingInviteRoomId();
    now.width = host_.get_allocated_width();
  }
  if (!shown_.changed(now)) return;
  if (now.call || callPanel_->built() != nullptr) callPanel_->get().setPlan(now.call);

  const bool invite = now.invite;
  const std::string& roomId = now.roomId;
  if (invitePanel_ != nullptr && (!invite || invitePanel_->roomId() != roomId)) {
    inviteSlot_->remove(*invitePanel_);
    // A click of the panel's own button may have led here: it is deleted after that handler.
    qtk::Scheduler::current().post([retired = std::shared_ptr<InvitePanel>(std::move(invitePanel_))] {});
  }
  if (invite && invitePanel_ == nullptr) {
    InvitePanelActions actions;
    actions.join = [this](const std::string& id, const std::string& password) { client_.rooms().joinRoom(id, password); };
    actions.cancel = [this] { client_.social().clearPendingInvite(); };
    invitePanel_ = std::make_unique<InvitePanel>(roomId, std::move(actions));
    inviteSlot_->pack_start(*invitePanel_, true, true);
  }
  if (invitePanel_ != nullptr) invitePanel_->fitWidth(now.width);
  inviteSlot_->set_visible(invitePanel_ != nullptr);
}

void CallLayers::syncIncomingCallNotification() {
  // In the foreground, or while no call rings, nothing is handed over; with nothing handed over
  // before, there is nothing to withdraw either, so the rest need not be read.
  const bool handedOver = incomingCallSync_.handedOver().has_value();
  if (!handedOver && (appInForeground_ || !client_.state().incomingCallId())) return;
  const QuatrimaState& state = client_.state();
  IncomingCallFacts facts;
  facts.appInForeground = appInForeground_;
  facts.incomingCallId = state.incomingCallId();
  if (state.incomingCallFrom()) {
    facts.callerUserId = state.incomingCallFrom()->userId;
    facts.callerName = state.incomingCallFrom()->name;
  }
  const NotificationPreferences& rules = client_.notifications().notificationPreferences();
  incomingCallSync_.sync(facts, [&rules](const std::optional<std::string>& senderId) {
    NotificationSource source;
    if (senderId) source.senderId = *senderId;
    return rules.allows("calls", source);
  });
}

}  // namespace quatrima
