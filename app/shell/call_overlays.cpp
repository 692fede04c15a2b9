/*
 * Works out the call panel's texts, buttons and box, and the invitation card's width, from the
 * arguments alone, so equal inputs give equal plans.
 */
#include "app/shell/call_overlays.h"

#include <algorithm>

namespace quatrima {
namespace {

constexpr int kWideWindowFrom = 520;
constexpr int kBandMargin = 12;
constexpr int kCardWidth = 340;
constexpr int kCardInset = 28;
constexpr int kInviteCardWidth = 430;
constexpr int kInviteMargin = 16;

}  // namespace

std::optional<CallPanelPlan> callPanelPlan(const std::optional<RoomUser>& incomingFrom,
                                           const std::optional<RoomUser>& outgoingTarget) {
  if (incomingFrom) {
    return CallPanelPlan{true, "Gelen arama", incomingFrom->name,
                         {{CallPanelAction::Accept, "Kabul et"}, {CallPanelAction::Reject, "Reddet"}}};
  }
  if (outgoingTarget) {
    return CallPanelPlan{false, "Aranıyor…", outgoingTarget->name, {{CallPanelAction::End, "Aramayı iptal et"}}};
  }
  return std::nullopt;
}

CallPanelPlacement callPanelPlacement(int windowWidth) {
  // A width of 519 gives x 12, y 12 and width 495; below 24 the max keeps the width at 0 instead
  // of negative.
  if (windowWidth < kWideWindowFrom) {
    return {kBandMargin, kBandMargin, std::max(0, windowWidth - 2 * kBandMargin)};
  }
  // x is measured back from the right edge: at 520 it is 152, so the card ends at 492.
  return {windowWidth - kCardInset - kCardWidth, kCardInset, kCardWidth};
}

int invitePanelCardWidth(int windowWidth) {
  // 400 gives 368, 462 and more give 430, and below 32 the clamp gives 0.
  return std::clamp(windowWidth - 2 * kInviteMargin, 0, kInviteCardWidth);
}

}  // namespace quatrima
