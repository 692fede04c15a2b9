// The phone-size home flow: under 600 px of width or 520 px of height the home screen shows it
// instead of its desktop layout. One page with the rooms and friends tabs, and a page per
// direct chat on the flow's own page stack; it keeps only view state.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

#include "app/models/friend_info.h"

namespace quatrima {

class QuatrimaClient;

namespace phone {
class PhoneHomeView;
class PhoneChatView;
}  // namespace phone

struct MobileHomeHooks {
  // The compact room list the rooms tab shows; the flow takes it into its page.
  Gtk::Widget* rooms = nullptr;
  // Each may be empty: the button or menu entry then does nothing.
  std::function<void()> openSettings;
  std::function<void()> openController;
  std::function<void()> editProfile;
  std::function<void(const FriendInfo&)> openFriendProfile;
  // Picks files and sends them to the friend (the chat page's attach button).
  std::function<void(const FriendInfo&)> offerFile;
  // Puts the home screen's file transfer cards into `into` (they update themselves); the result
  // keeps them there, releasing it gives them back.
  std::function<std::shared_ptr<void>(Gtk::Box& into)> transferCards;
  // Puts the outbox's pending panel of a conversation into `into`; the result keeps it alive.
  std::function<std::shared_ptr<void>(const std::string& friendUserId, Gtk::Box& into)> pendingPanel;
};

class MobileHomeFlow {
 public:
  virtual ~MobileHomeFlow() = default;
  virtual Gtk::Widget& widget() = 0;
  virtual phone::PhoneHomeView& home() = 0;
  // The open chat page, or null.
  virtual phone::PhoneChatView* chat() = 0;
  virtual void openChat(const FriendInfo& entry) = 0;
  // A back request: closes the chat page when one is open; false when there was none. The
  // Escape key and the mouse's back button inside the flow ask for it.
  virtual bool back() = 0;
  // The friend files dropped on the flow go to now: the open chat page's, while that chat is
  // open; none on the home page.
  virtual std::optional<FriendInfo> dropTarget() const = 0;
};

// `host` is the overlay the flow's dialogs open over (the home screen's frame).
std::unique_ptr<MobileHomeFlow> makeMobileHomeFlow(Gtk::Overlay& host, QuatrimaClient& client, MobileHomeHooks hooks);

}  // namespace quatrima
