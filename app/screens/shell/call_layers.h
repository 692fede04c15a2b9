// The shell's call and invitation layers over the router's base screen: the call panel (always
// stacked; it draws only while a call rings or is being placed) and the invitation panel (while
// a signed-in user has an invite waiting), each wired to the client's commands; plus the
// phone-style incoming-call notification the shell creates, keeps in step and disposes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

#include "app/components/deferred_child.h"
#include "app/screens/screen_kit/shown_value.h"
#include "app/shell/call_overlays.h"
#include "app/shell/mobile_call_notifications.h"
#include "app/shell/router.h"

namespace quatrima {

class CallPanel;
class FriendCallScreen;
class InvitePanel;
class QuatrimaClient;

class CallLayers {
 public:
  // Adds both layers to `host` now, so they stack in the order of the calls that created them.
  CallLayers(Gtk::Overlay& host, QuatrimaClient& client);
  ~CallLayers();
  CallLayers(const CallLayers&) = delete;
  CallLayers& operator=(const CallLayers&) = delete;

  // Follows the router's plan and the client's state; touches the panels only when what they
  // show changed.
  void show(const RoutePlan& plan);
  // The same with the layers of the plan last shown, when only the state may have changed.
  void followState();
  // Re-checks the incoming-call notification (every client notification).
  void syncIncomingCallNotification();
  // The app's lifecycle verdict changed: the notification follows it at once.
  void setAppInForeground(bool inForeground) {
    appInForeground_ = inForeground;
    syncIncomingCallNotification();
  }

  // The ringing panel (built now if no call has needed it yet).
  CallPanel& callPanel();
  // The running friend call's screen, below the call panel.
  FriendCallScreen& callScreen() { return *callScreen_; }
  // The invitation panel while it is stacked.
  InvitePanel* invitePanel() { return invitePanel_.get(); }
  const IncomingCallNotificationSync& incomingCallSync() const { return incomingCallSync_; }
  bool appInForeground() const { return appInForeground_; }

 private:
  bool placeChild(Gtk::Widget* child, Gdk::Rectangle& box);
  void act(CallPanelAction action);
  void showLayers(bool callLayer, bool inviteLayer);

  // What the panels show, compared on each call.
  struct Shown {
    std::optional<CallPanelPlan> call;
    bool invite = false;
    std::string roomId;
    int width = 0;
    bool operator==(const Shown&) const = default;
  };

  // The inputs the panels are worked out from.
  struct ReadInputs {
    std::uint64_t stateRevision = 0;
    bool callLayer = false;
    bool inviteLayer = false;
    bool operator==(const ReadInputs&) const = default;
  };

  Gtk::Overlay& host_;
  QuatrimaClient& client_;
  // The layers of the plan last shown, and what the panels were last worked out from.
  ReadInputs layers_;
  ShownValue<ReadInputs> readInputs_;
  ShownValue<Shown> shown_;
  std::unique_ptr<FriendCallScreen> callScreen_;
  bool callScreenLayer_ = false;
  ui::DeferredChild<CallPanel>* callPanel_ = nullptr;
  // The invitation's slot keeps its place in the stack; the panel in it lives as long as the
  // invitation does, so its password starts empty for each new one.
  Gtk::Box* inviteSlot_ = nullptr;
  std::unique_ptr<InvitePanel> invitePanel_;
  MobileCallNotifications mobileCalls_;
  IncomingCallNotificationSync incomingCallSync_{mobileCalls_};
  // Until the shell's window reports its lifecycle, the app counts as in the foreground.
  bool appInForeground_ = true;
  sigc::connection placement_;
};

}  // namespace quatrima
