// The friend call screen as the shell stacks it: one layer over the window's overlay that holds
// the view of the running call (a new view for each call id, so each call starts with the
// screen main, the picture-in-picture at its starting place and not minimised) and nothing
// while no call runs. The shell places the layer where `placement` says: the whole window, or
// the floating bar of a minimised call.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gdkmm/rectangle.h>
#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

#include "app/screens/call/views/friend_call_view.h"
#include "app/screens/screen_kit/shown_value.h"
#include "toolkit/async/future.h"

namespace quatrima {

class QuatrimaClient;

class FriendCallScreen {
 public:
  // `host` is the window's top overlay: the layer goes on it at once, and dialogs open over it.
  // `placementChanged` asks the shell to place the layer again.
  FriendCallScreen(QuatrimaClient& client, Gtk::Overlay& host, std::function<void()> placementChanged);
  ~FriendCallScreen();
  FriendCallScreen(const FriendCallScreen&) = delete;
  FriendCallScreen& operator=(const FriendCallScreen&) = delete;

  // Follows the client: shows the running call while `stacked` (the router's word), else
  // nothing.
  void follow(bool stacked);

  Gtk::Widget& layer() { return slot_; }
  // The layer's box in a window of this size.
  Gdk::Rectangle placement(int windowWidth, int windowHeight);
  // The view of the running call, while one shows.
  FriendCallView* view() { return view_.get(); }

 private:
  FriendCallViewValues readValues() const;
  void act(CallControlKind kind);
  void showVolumeDialog();
  // Whether the view of the call shown now is still there (a dialog may outlive it).
  std::function<bool()> stillShowing() const;

  QuatrimaClient& client_;
  Gtk::Overlay& host_;
  std::function<void()> placementChanged_;
  Gtk::Box slot_;
  std::unique_ptr<FriendCallView> view_;
  std::string shownCallId_;
  std::optional<qtk::Future<void>> volumeDialog_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quatrima
