// The view of a running friend call. Full: a black window-filling view with the peer's video or
// the waiting card, the pictures-in-picture of the other media, the header and the control
// bar, in a narrow layout below 760 px and a wide one above; minimised: only the floating bar,
// which the shell places at the top right of the window.
//
// It keeps the call's view state (which media is main, where the picture-in-picture was dragged
// to, minimised) and nothing of the call itself: the binding makes a new view for each call.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtkmm/drawingarea.h>
#include <gtkmm/overlay.h>

#include "app/screens/call/logic/friend_call_layout.h"
#include "app/screens/call/logic/friend_call_texts.h"
#include "app/screens/call/views/call_controls_bar.h"
#include "app/screens/call/views/call_header.h"
#include "app/screens/call/views/call_picture.h"
#include "app/screens/call/views/call_waiting_card.h"
#include "app/screens/call/views/minimized_call_bar.h"
#include "app/services/media/media_engine.h"

namespace quatrima {

struct FriendCallViewValues {
  std::string peerName;
  std::string avatarColor;
  std::string avatarImage;
  bool connected = false;
  bool peerMuted = false;
  bool peerSpeaking = false;
  std::string callStatus;
  bool muted = false;
  bool deafened = false;
  bool cameraOn = false;
  bool sharing = false;
  bool peerScreenAudioMuted = false;
  // The renderers of the peer's video and of the own previews; none while absent (a renderer
  // without a source counts as absent).
  std::shared_ptr<media::VideoRenderer> peerScreen;
  std::shared_ptr<media::VideoRenderer> peerCamera;
  std::shared_ptr<media::VideoRenderer> ownCamera;
  std::shared_ptr<media::VideoRenderer> ownScreen;
  bool operator==(const FriendCallViewValues&) const = default;
};

struct FriendCallViewActions {
  std::function<void(CallControlKind)> control;
  // The fullscreen viewer: `camera` when the camera is the main media.
  std::function<void(bool camera)> expand;
  // The view was minimised or brought back: the shell places it again.
  std::function<void(bool minimized)> minimizedChanged;
};

class FriendCallView : public Gtk::Overlay {
 public:
  explicit FriendCallView(FriendCallViewActions actions);

  void setValues(const FriendCallViewValues& values);

  bool minimized() const { return minimized_; }
  void setMinimized(bool minimized);
  // The floating bar's height for its width in a window `windowWidth` wide.
  int minimizedBarHeight(int windowWidth);
  const std::string& primaryKind() const { return primaryKind_; }
  CallPoint pipOffset() const { return pipOffset_; }

  // The parts, for tests.
  CallPicture& mainPicture() { return main_; }
  CallPicture& pictureInPicture() { return pip_; }
  CallPicture& ownCameraPicture() { return ownCamera_; }
  CallPicture& ownScreenPicture() { return ownScreen_; }
  CallWaitingCard& waitingCard() { return waiting_; }
  CallHeader& header() { return header_; }
  CallControlsBar& controls() { return controls_; }
  MinimizedCallBar& bar() { return bar_; }

 private:
  void refresh();
  bool placeChild(Gtk::Widget* child, Gdk::Rectangle& box);
  bool drawBackground(const Cairo::RefPtr<Cairo::Context>& cr);
  int naturalHeight(Gtk::Widget& widget, int width);
  int naturalWidth(Gtk::Widget& widget);
  CallBox centred(Gtk::Widget& widget, const CallBox& band);

  FriendCallViewActions actions_;
  FriendCallViewValues values_;
  std::string primaryKind_ = "screen";
  CallPoint pipOffset_ = kCallPipStart;
  bool minimized_ = false;
  bool narrow_ = false;
  bool wideHeader_ = true;
  CallMediaChoice choice_;

  Gtk::DrawingArea background_;
  CallPicture main_;
  CallWaitingCard waiting_;
  CallHeader header_;
  CallPicture pip_;
  CallPicture ownCamera_;
  CallPicture ownScreen_;
  CallControlsBar controls_;
  MinimizedCallBar bar_;
};

}  // namespace quatrima
