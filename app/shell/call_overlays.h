// What the shell's call and invitation panels show and where, decided from plain facts of the
// state so the widgets only draw it: the ringing or placed call, its buttons, and the panel's
// place in a window of a given width.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/models/room_user.h"

namespace quatrima {

enum class CallPanelAction { Accept, Reject, End };

struct CallPanelButton {
  CallPanelAction action;
  std::string tooltip;
  bool operator==(const CallPanelButton&) const = default;
};

struct CallPanelPlan {
  bool incoming = false;
  std::string title;      // "Gelen arama" or "Aranıyor…"
  std::string partyName;  // the caller, or the one being called
  std::vector<CallPanelButton> buttons;
  bool operator==(const CallPanelPlan&) const = default;
};

// None when neither a call rings nor one is being placed; a ringing call wins over a placed one.
std::optional<CallPanelPlan> callPanelPlan(const std::optional<RoomUser>& incomingFrom,
                                           const std::optional<RoomUser>& outgoingTarget);

// The call panel's box in window coordinates; its height is the panel's own.
struct CallPanelPlacement {
  int x = 0;
  int y = 0;
  int width = 0;
  bool operator==(const CallPanelPlacement&) const = default;
};

// A narrow window gets a band along the top edge; a wider one a card in the top-right corner.
CallPanelPlacement callPanelPlacement(int windowWidth);

// The invitation panel's card width in a window of `windowWidth` (narrow windows keep a margin).
int invitePanelCardWidth(int windowWidth);

}  // namespace quatrima
