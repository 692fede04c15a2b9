// What the call panel shows for each call state, where it sits in windows of each width, and the
// bookkeeping that keeps the phone-style incoming-call notification in step with the ringing call.
#include <gtest/gtest.h>

#include "app/shell/call_overlays.h"
#include "app/shell/mobile_call_notifications.h"

namespace quatrima {
namespace {

RoomUser party(const std::string& userId, const std::string& name) {
  RoomUser user;
  user.id = "c-" + userId;
  user.userId = userId;
  user.name = name;
  return user;
}

TEST(CallOverlaysTest, TheRingingCallWinsOverThePlacedOne) {
  using A = CallPanelAction;
  EXPECT_FALSE(callPanelPlan(std::nullopt, std::nullopt));

  const auto placed = callPanelPlan(std::nullopt, party("u9", "Deniz"));
  ASSERT_TRUE(placed);
  EXPECT_FALSE(placed->incoming);
  EXPECT_EQ(placed->title, "Aranıyor…");
  EXPECT_EQ(placed->partyName, "Deniz");
  EXPECT_EQ(placed->buttons, (std::vector<CallPanelButton>{{A::End, "Aramayı iptal et"}}));

  const auto both = callPanelPlan(party("u7", "Ayşe"), party("u9", "Deniz"));
  ASSERT_TRUE(both);
  EXPECT_TRUE(both->incoming);
  EXPECT_EQ(both->title, "Gelen arama");
  EXPECT_EQ(both->partyName, "Ayşe");
  EXPECT_EQ(both->buttons, (std::vector<CallPanelButton>{{A::Accept, "Kabul et"}, {A::Reject, "Reddet"}}));
}

TEST(CallOverlaysTest, NarrowWindowsGetATopBandAndWideOnesACornerCard) {
  const struct {
    int width;
    CallPanelPlacement placement;
  } cases[] = {
      {320, {12, 12, 296}}, {500, {12, 12, 476}}, {519, {12, 12, 495}},
      {520, {152, 28, 340}}, {800, {432, 28, 340}}, {1280, {912, 28, 340}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(callPanelPlacement(c.width), c.placement);
  }
  EXPECT_EQ(invitePanelCardWidth(1280), 430);
  EXPECT_EQ(invitePanelCardWidth(400), 368);
}

TEST(CallOverlaysTest, TheIncomingCallNotificationFollowsTheRingingCallOnlyInTheBackground) {
  using Step = IncomingCallNotificationSync::Step;
  MobileCallNotifications notifications;
  IncomingCallNotificationSync sync(notifications);
  bool allowed = true;
  std::optional<std::string> askedFor;
  const auto rules = [&](const std::optional<std::string>& sender) {
    askedFor = sender;
    return allowed;
  };
  IncomingCallFacts facts;
  facts.incomingCallId = "call-1";
  facts.callerUserId = "u7";
  facts.callerName = "Ayşe";

  // In the foreground nothing is handed over, whatever rings.
  EXPECT_EQ(sync.sync(facts, rules), Step::Unchanged);
  EXPECT_FALSE(sync.handedOver());

  facts.appInForeground = false;
  EXPECT_EQ(sync.sync(facts, rules), Step::Shown);
  EXPECT_EQ(askedFor, "u7");
  EXPECT_EQ(sync.handedOver(), "call-1");
  EXPECT_EQ(sync.sync(facts, rules), Step::Unchanged);

  // A caller whose call notifications are off withdraws it; so does the end of the ringing.
  allowed = false;
  EXPECT_EQ(sync.sync(facts, rules), Step::Cancelled);
  allowed = true;
  EXPECT_EQ(sync.sync(facts, rules), Step::Shown);
  facts.incomingCallId.reset();
  EXPECT_EQ(sync.sync(facts, rules), Step::Cancelled);
  EXPECT_FALSE(sync.handedOver());
  facts.incomingCallId = "call-2";
  facts.appInForeground = true;
  EXPECT_EQ(sync.sync(facts, rules), Step::Unchanged);

  notifications.dispose();
  EXPECT_TRUE(notifications.disposed());
  EXPECT_TRUE(notifications.openedCalls().isClosed());
}

}  // namespace
}  // namespace quatrima
