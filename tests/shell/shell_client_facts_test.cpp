// The shell's event reactions read the real client: two notices of a kind arriving before the
// frame ends give one toast with the later text, for each module that raises a notice (the
// rooms' archive notice, the administrators' announcement, the remote-control notice).
#include "app/shell/shell_client_facts.h"
#include "tests/client/client_fixture.h"

namespace quatrima {
namespace {

using nlohmann::json;

class ShellClientFactsTest : public VirtualTimeClientTest {};

TEST_F(ShellClientFactsTest, TwoNoticesOfAKindGiveOneToastWithTheLaterText) {
  ASSERT_TRUE(startSignedIn({{"roomArchive", true}}));
  // Work meant for after the frame waits here until the test runs it, so the test decides when the
  // frame ends.
  std::vector<std::function<void()>> frameEnd;
  std::vector<ShellToast> toasts;
  ShellEventHooks hooks;
  hooks.readFacts = [this](ShellFacts& facts) { readShellFacts(*client, facts); };
  hooks.afterFrame = [&](std::function<void()> work) { frameEnd.push_back(std::move(work)); };
  hooks.showToast = [&](const ShellToast& toast) { toasts.push_back(toast); };
  ShellEvents events(hooks);
  const qtk::ListenerId listener = client->addListener([&] { events.handleClientEvent(); });

  struct Case {
    const char* name;
    std::vector<json> frames;
    ShellNotice kind;
    std::string text;
  };
  // The two frames of a row lead to different texts, so the toast's text tells which notice it was
  // made from. In the last row only the second frame carries the remaining attempts, hence the "1"
  // at the end.
  const std::vector<Case> cases = {
      {"room archive",
       {{{"type", "roomArchived"}, {"roomId", "ABC1234"}, {"archived", true}},
        {{"type", "roomArchived"}, {"roomId", "ABC1234"}, {"archived", false}}},
       ShellNotice::RoomArchive,
       "Oda arşivden çıkarıldı."},
      {"announcement",
       {{{"type", "adminAnnouncement"}, {"title", "Bakım"}, {"body", "ilk"}},
        {{"type", "adminAnnouncement"}, {"title", "Bakım"}, {"body", "22:00'de"}}},
       ShellNotice::Announcement,
       "Bakım: 22:00'de"},
      {"remote control",
       {{{"type", "remoteControlRejected"}, {"reason", "rejected"}},
        {{"type", "remoteControlRejected"}, {"reason", "rejected"}, {"attemptsRemaining", 1}}},
       ShellNotice::RemoteControl,
       "Uzaktan kontrol isteği reddedildi. Kalan deneme: 1"},
  };
  // One client and one ShellEvents serve all the rows, so a notice from an earlier row that came
  // up again would spoil the count of a later one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    toasts.clear();
    // Both frames arrive with no end of frame between them, which is the situation the single
    // toast is about.
    for (const json& frame : c.frames) QuatrimaClientTestAccess::receive(*client, frame);
    EXPECT_TRUE(toasts.empty());
    // Moved out before running, because work that queues more work would otherwise grow the vector
    // being looped over and invalidate its iterators.
    auto work = std::move(frameEnd);
    frameEnd.clear();
    for (auto& w : work) w();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].kind, c.kind);
    EXPECT_EQ(toasts[0].text, c.text);
  }
  // The client belongs to the fixture and outlives this body, while the listener refers to the
  // local events, so it is taken out before they go.
  client->removeListener(listener);
}

// The policy is read again only when a new one arrived: each new one reaches the runtime patch
// once, notifications in between hand on nothing.
TEST_F(ShellClientFactsTest, EachNewUpdatePolicyReachesTheRuntimePatchOnce) {
  ASSERT_TRUE(startSignedIn());
  std::vector<update::RuntimePatchPolicy> synced;
  ShellEventHooks hooks;
  hooks.readFacts = [this](ShellFacts& facts) { readShellFacts(*client, facts); };
  // Work for after the frame is dropped: the policy has to be handed over during the notification
  // itself, or nothing would reach synced.
  hooks.afterFrame = [](std::function<void()>) {};
  hooks.syncRuntimePatch = [&](const update::RuntimePatchPolicy& policy) { synced.push_back(policy); };
  ShellEvents events(hooks);
  qtk::Subscription listener = client->listen([&] { events.handleClientEvent(); });
  client->notifyListeners();
  ASSERT_EQ(synced.size(), 1u);
  // The first notification hands over whatever policy the client holds after signing in. Clearing
  // it leaves only the policies received below to be counted.
  synced.clear();

  // Three frames carry two different ids. The first "yama-2" is new, the second repeats the same
  // values, so two hand-overs are expected in spite of the extra notifications after each frame.
  for (const char* id : {"yama-1", "yama-2", "yama-2"}) {
    SCOPED_TRACE(id);
    QuatrimaClientTestAccess::receive(*client, {{"type", "updatePolicyChanged"},
                                                {"updatePolicy",
                                                 {{"runtimePatchEnabled", true},
                                                  {"runtimePatchId", id},
                                                  {"runtimePatchUrl", "https://example.test/yama.zip"},
                                                  {"runtimePatchTargetVersion", "2.0.0"}}}});
    client->notifyListeners();
    client->notifyListeners();
  }
  ASSERT_EQ(synced.size(), 2u) << "the same policy again is not handed on";
  EXPECT_TRUE(synced[0].received);
  EXPECT_EQ(synced[0].id, "yama-1");
  EXPECT_EQ(synced[1].id, "yama-2");
  EXPECT_EQ(synced[1].url, "https://example.test/yama.zip");
}

}  // namespace
}  // namespace quatrima
