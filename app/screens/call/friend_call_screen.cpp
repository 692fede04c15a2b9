/*
 * Keeps one layer on the host overlay and matches it to the client's state each time follow() is
 * called. A changed call id replaces the view, and every pass then gives the current view a fresh
 * snapshot from readValues(). Presses in the view come back through act(), which drives the voice
 * module or opens a dialog. Callbacks that may outlive the screen or the call check alive_, or the
 * test from stillShowing(), before they touch anything.
 */
#include "app/screens/call/friend_call_screen.h"

#include "app/screens/call/views/call_volume_dialog.h"
#include "app/screens/media_share/media_dialogs.h"
#include "app/services/client/settings/settings_module.h"
#include "app/services/client/voice/voice_module.h"
#include "app/services/quatrima_client.h"

namespace quatrima {

FriendCallScreen::FriendCallScreen(QuatrimaClient& client, Gtk::Overlay& host, std::function<void()> placementChanged)
    : client_(client), host_(host), placementChanged_(std::move(placementChanged)) {
  slot_.set_name("quatrima-call-layer");
  // Keeps a show_all() on the host from revealing the empty layer; follow() alone decides when it
  // is visible.
  slot_.set_no_show_all(true);
  host_.add_overlay(slot_);
}

// Dialog callbacks hold copies of the alive_ pointer, so once it reads false they stop before
// using the destroyed screen.
FriendCallScreen::~FriendCallScreen() {
  *alive_ = false;
  // The screen owns the view, not the box, so it is taken out while both still exist.
  if (view_) slot_.remove(*view_);
}

void FriendCallScreen::follow(bool stacked) {
  const QuatrimaState& state = client_.state();
  const bool running = stacked && state.inFriendCall();
  // Relies on the state having a call id whenever inFriendCall() is true. An empty id stands for
  // no call.
  const std::string callId = running ? *state.activeCallId() : std::string();
  // Going from call "a" to call "b" drops the old view and builds a new one; a repeated pass for
  // "b" skips this block and only refreshes the values.
  if (callId != shownCallId_) {
    if (view_) {
      slot_.remove(*view_);
      view_.reset();
    }
    shownCallId_ = callId;
    if (running) {
      FriendCallViewActions actions;
      actions.control = [this](CallControlKind kind) { act(kind); };
      // The flag is ignored because placement() asks the view itself whether it is minimised.
      // Capturing this is fine here, as the screen owns the view.
      actions.minimizedChanged = [this](bool) {
        if (placementChanged_) placementChanged_();
      };
      view_ = std::make_unique<FriendCallView>(std::move(actions));
      view_->set_hexpand(true);
      view_->set_vexpand(true);
      slot_.pack_start(*view_, true, true);
      view_->show();
    }
    slot_.set_visible(running);
    // Comes after the view and the layer are updated, so a shell that calls placement() at once
    // gets the box for the new state.
    if (placementChanged_) placementChanged_();
  }
  if (view_) view_->setValues(readValues());
}

FriendCallViewValues FriendCallScreen::readValues() const {
  const QuatrimaState& state = client_.state();
  FriendCallViewValues values;
  // Without a peer the name and avatar keep their default values.
  if (const auto& peer = state.activeCallPeer()) {
    values.peerName = peer->name;
    values.avatarColor = peer->avatarColor;
    values.avatarImage = peer->avatarImage;
  }
  values.connected = state.callConnected();
  values.peerMuted = state.callPeerMuted();
  values.peerSpeaking = state.callPeerSpeaking();
  values.callStatus = state.callStatus();
  values.muted = state.muted();
  values.deafened = state.deafened();
  values.cameraOn = state.cameraEnabled();
  values.sharing = state.screenSharing();
  VoiceModule& voice = client_.voice();
  values.peerScreenAudioMuted = voice.friendCallScreenAudioMuted();
  // A renderer counts as present only while it has a source.
  const auto present = [](const std::shared_ptr<media::VideoRenderer>& renderer) {
    return renderer && renderer->source() ? renderer : nullptr;
  };
  // The session or its peer may be absent even while the screen shows; the peer's two pictures
  // then stay unset.
  if (FriendCallSession* call = voice.friendCall(); call != nullptr && call->peer()) {
    values.peerScreen = present(call->peer()->screenRenderer);
    values.peerCamera = present(call->peer()->cameraRenderer);
  }
  values.ownCamera = present(voice.video().localCameraRenderer());
  values.ownScreen = present(voice.video().localScreenRenderer());
  return values;
}

// Both sizes are kept at 1 or more, so a window reported as 0 by 0 still gives a valid 1 by 1 box.
// A minimised bar is measured for the given window width first, since its height depends on it.
Gdk::Rectangle FriendCallScreen::placement(int windowWidth, int windowHeight) {
  if (view_ && view_->minimized()) {
    const CallBox bar = minimizedCallBar(windowWidth, view_->minimizedBarHeight(windowWidth));
    return Gdk::Rectangle(bar.x, bar.y, std::max(1, bar.width), std::max(1, bar.height));
  }
  return Gdk::Rectangle(0, 0, std::max(1, windowWidth), std::max(1, windowHeight));
}

void FriendCallScreen::act(CallControlKind kind) {
  VoiceModule& voice = client_.voice();
  switch (kind) {
    case CallControlKind::Microphone:
      voice.toggleMute();
      break;
    case CallControlKind::Deafen:
      voice.toggleDeafen();
      break;
    case CallControlKind::PeerVolume:
      showVolumeDialog();
      break;
    case CallControlKind::Camera: {
      // The chosen camera starts only if this call's view is still shown after the preview.
      auto pressing = pressCameraControl(host_, client_, stillShowing());
      (void)pressing;
      break;
    }
    case CallControlKind::ScreenShare: {
      auto pressing = pressScreenShareControl(host_, client_, stillShowing());
      (void)pressing;
      break;
    }
    case CallControlKind::PeerScreenAudio:
      voice.setFriendCallScreenAudioMuted(!voice.friendCallScreenAudioMuted());
      break;
    case CallControlKind::EndCall: {
      // The future is not awaited, and the view is not removed here: it goes when follow() next
      // finds that the call is over.
      auto ending = voice.endFriendCall();
      (void)ending;
      break;
    }
  }
}

// Copies the call id at the time of the press, so the test turns false once another call is shown.
// alive is read first because the other two checks go through this.
std::function<bool()> FriendCallScreen::stillShowing() const {
  return [this, alive = alive_, callId = shownCallId_] { return *alive && view_ != nullptr && shownCallId_ == callId; };
}

void FriendCallScreen::showVolumeDialog() {
  const auto& peer = client_.state().activeCallPeer();
  // A dialog whose future is not ready is still open, so a second press does nothing; once it has
  // completed, a new one may open.
  if (!peer || (volumeDialog_ && !volumeDialog_->isReady())) return;
  // A copy, because the callback runs later, when the state may have another peer or none.
  const std::string key = peer->userId;
  volumeDialog_ = showCallVolumeDialog(host_, peer->name, client_.settings().userVolume(key),
                                       [this, alive = alive_, key](double volume) {
                                         if (!*alive) return;
                                         // Stored before it is applied, since applyVolume() is not
                                         // given the value. If the call has ended meanwhile, the
                                         // volume is still kept for this user.
                                         client_.settings().setUserVolume(key, volume);
                                         if (FriendCallSession* call = client_.voice().friendCall()) call->applyVolume();
                                       });
}

}  // namespace quatrima
