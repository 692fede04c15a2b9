// The shell's reactions to client notifications on virtual time: one-shot notices become one
// toast after the frame, the runtime patch follows the policy once per change, onboarding and
// the privacy notice are offered once, a forced update starts the package search.
#include <gtest/gtest.h>

#include "app/shell/shell_events.h"
#include "toolkit/async/scheduler.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;

// A client whose facts the test sets, and a frame the test ends.
struct EventsRig {
  // Declared first, so the virtual clock is in place before events is built and is still there
  // when it is destroyed.
  qtk::ScopedVirtualScheduler time;
  // Tests change these between steps; the change is noticed only when the events next call
  // readFacts.
  ShellFacts facts;
  std::vector<std::function<void()>> frameEnd;
  std::vector<ShellToast> toasts;
  std::vector<update::RuntimePatchPolicy> patchSyncs;
  int musicHides = 0;
  int searches = 0;
  bool onboardingDone = false;
  bool splash = false;
  int onboardingShown = 0;
  // Empty until onboarding is shown. Completing it is how a test plays the user finishing.
  std::optional<qtk::Completer<void>> onboarding;
  std::vector<std::string> privacyOrigins;
  std::optional<qtk::Completer<std::optional<std::string>>> privacy;
  std::vector<std::string> acknowledged;
  // Stands last because its hooks use the members above. Those hooks capture this, so a rig must
  // not be copied or moved once it is built.
  ShellEvents events{hooks()};

  ShellEventHooks hooks() {
    ShellEventHooks h;
    h.readFacts = [this](ShellFacts& read) { read = facts; };
    h.afterFrame = [this](std::function<void()> work) { frameEnd.push_back(std::move(work)); };
    h.showToast = [this](const ShellToast& toast) { toasts.push_back(toast); };
    h.hideVisibleMusicOverlays = [this] { ++musicHides; };
    h.syncRuntimePatch = [this](const update::RuntimePatchPolicy& policy) { patchSyncs.push_back(policy); };
    h.onboardingCompleted = [this] { return onboardingDone; };
    h.splashVisible = [this] { return splash; };
    h.showOnboarding = [this] {
      ++onboardingShown;
      // A completer can be completed only once, so each showing gets a new one, and the future
      // returned belongs to the latest showing.
      onboarding.emplace();
      return onboarding->future();
    };
    h.showPrivacyNotice = [this](const std::string& origin) {
      privacyOrigins.push_back(origin);
      privacy.emplace();
      return privacy->future();
    };
    h.acknowledgePrivacyNotice = [this](const std::string& version) { acknowledged.push_back(version); };
    h.searchRequiredUpdate = [this] { ++searches; };
    return h;
  }

  // Takes the list out before running it, so work queued meanwhile lands in the emptied list and
  // waits for the next endFrame().
  void endFrame() {
    auto work = std::move(frameEnd);
    frameEnd.clear();
    for (auto& w : work) w();
  }
  std::vector<std::string> toastTexts() const {
    std::vector<std::string> texts;
    for (const auto& t : toasts) texts.push_back(t.text);
    return texts;
  }
};

// Each row plays on a rig of its own, so the notice counters start afresh. The comparison covers
// the number and the order of the toasts as well as their texts.
TEST(ShellEvents, NoticesBecomeOneToastPerKindAfterTheFrame) {
  struct Case {
    const char* name;
    std::function<void(EventsRig&)> play;
    std::vector<std::string> toasts;
  };
  const std::vector<Case> cases = {
      {"two archive notices between two notifications: one toast, the later text",
       [](EventsRig& r) {
         // The counter jumps to 2 before the first notification. What counts is that it changed,
         // not by how much, so there is still one toast.
         r.facts.roomArchiveNoticeSerial = 2;
         r.facts.roomArchiveNotice = "Oda arşivden çıkarıldı.";
         r.events.handleClientEvent();
         r.endFrame();
       },
       {"Oda arşivden çıkarıldı."}},
      {"two notifications before the frame ends: one toast, the later text",
       [](EventsRig& r) {
         r.facts.roomArchiveNoticeSerial = 1;
         r.facts.roomArchiveNotice = "Oda arşivlendi.";
         r.events.handleClientEvent();
         r.facts.roomArchiveNoticeSerial = 2;
         r.facts.roomArchiveNotice = "Oda arşivden çıkarıldı.";
         // The second notification arrives before the first one's work has run. When the frame
         // ends, the text in force is the later one, and "Oda arşivlendi." must not appear at all.
         r.events.handleClientEvent();
         r.endFrame();
       },
       {"Oda arşivden çıkarıldı."}},
      {"no toast inside the notification itself, nor again for the same counter",
       [](EventsRig& r) {
         r.facts.roomArchiveNoticeSerial = 1;
         r.facts.roomArchiveNotice = "Oda arşivlendi.";
         r.events.handleClientEvent();
         EXPECT_TRUE(r.toasts.empty());
         r.endFrame();
         r.events.handleClientEvent();
         r.endFrame();
       },
       {"Oda arşivlendi."}},
      {"an empty archive text shows nothing",
       [](EventsRig& r) {
         // Only the counter is raised; the text keeps its default, which this row relies on being
         // empty.
         r.facts.roomArchiveNoticeSerial = 1;
         r.events.handleClientEvent();
         r.endFrame();
       },
       {}},
      {"an announcement with an empty title, its texts read when shown",
       [](EventsRig& r) {
         r.facts.adminAnnouncementSerial = 1;
         r.facts.adminAnnouncementBody = "eski";
         r.events.handleClientEvent();
         // Changed after the notification without raising the counter, so "eski" would show up if
         // the text had been captured too early. The title is left empty and its separator
         // remains, hence the leading ": ".
         r.facts.adminAnnouncementBody = "Bakım 22:00'de";
         r.endFrame();
       },
       {": Bakım 22:00'de"}},
      {"remote-control notices: a counter of 0 or an empty text shows nothing",
       [](EventsRig& r) {
         // Text with the counter at 0 shows nothing, then counter 1 with an empty text shows
         // nothing, and finally counter 1 with a text gives the one toast.
         r.facts.remoteControlNotice = "Uzaktan kontrol bağlantısı sona erdi.";
         r.events.handleClientEvent();
         r.facts.remoteControlNoticeSerial = 1;
         r.facts.remoteControlNotice = "";
         r.events.handleClientEvent();
         r.endFrame();
         r.facts.remoteControlNotice = "Uzaktan kontrol bağlantısı sona erdi.";
         r.events.handleClientEvent();  // the empty text left the counter unseen
         r.endFrame();
       },
       {"Uzaktan kontrol bağlantısı sona erdi."}},
      {"three kinds in one frame: each once, in the shell's order",
       [](EventsRig& r) {
         // The facts are set in the reverse of the expected order, and with unequal counters, so
         // neither can be what orders the toasts.
         r.facts.remoteControlNoticeSerial = 4;
         r.facts.remoteControlNotice = "Uzaktan kontrol isteği reddedildi.";
         r.facts.adminAnnouncementSerial = 1;
         r.facts.adminAnnouncementTitle = "Duyuru";
         r.facts.adminAnnouncementBody = "Merhaba";
         r.facts.roomArchiveNoticeSerial = 1;
         r.facts.roomArchiveNotice = "Oda arşivlendi.";
         r.events.handleClientEvent();
         r.endFrame();
       },
       {"Oda arşivlendi.", "Duyuru: Merhaba", "Uzaktan kontrol isteği reddedildi."}},
      {"an unmounted shell shows nothing queued",
       [](EventsRig& r) {
         r.facts.roomArchiveNoticeSerial = 1;
         r.facts.roomArchiveNotice = "Oda arşivlendi.";
         r.events.handleClientEvent();
         // The work was queued before the unmount and still runs at endFrame(), so it has to
         // notice by itself that the shell is gone.
         r.events.unmount();
         r.endFrame();
       },
       {}},
  };
  for (const auto& c : cases) {
    EventsRig rig;
    c.play(rig);
    EXPECT_EQ(rig.toastTexts(), c.toasts) << c.name;
  }
}

TEST(ShellEvents, RuntimePatchIsHandedOverOncePerPolicyChange) {
  EventsRig rig;
  rig.events.syncRuntimePatch();  // after the first frame: the client's defaults
  // The values are those already handed over by the direct call, so this notification adds
  // nothing.
  rig.events.handleClientEvent();
  ASSERT_EQ(rig.patchSyncs.size(), 1u);
  EXPECT_FALSE(rig.patchSyncs[0].received);

  // The server's policy with the same values still counts: it may clear a stored patch.
  rig.facts.runtimePatch.received = true;
  rig.events.handleClientEvent();
  // Several fields change before one notification, which makes one hand-over and not one per
  // field.
  rig.facts.runtimePatch.enabled = true;
  rig.facts.runtimePatch.id = "p7";
  rig.facts.runtimePatch.url = "https://web.example/p7.json";
  rig.facts.runtimePatch.targetVersion = "5.0.83";
  rig.events.handleClientEvent();
  rig.events.handleClientEvent();
  // The defaults, the received policy and "p7" make three; the repeated notification after "p7"
  // adds none.
  ASSERT_EQ(rig.patchSyncs.size(), 3u);
  EXPECT_EQ(rig.patchSyncs[2].id, "p7");
  EXPECT_EQ(rig.patchSyncs[2].url, "https://web.example/p7.json");
}

TEST(ShellEvents, OnboardingIsOfferedOnceAfterItsDelay) {
  EventsRig rig;
  rig.facts.signedIn = true;
  rig.splash = true;
  rig.events.handleClientEvent();  // not during the splash
  rig.splash = false;
  rig.events.handleClientEvent();
  // The delay is 450 ms from the notification after the splash: nothing is shown at 449, and one
  // more millisecond brings it up. Virtual time makes this limit exact.
  rig.time.advance(449ms);
  EXPECT_EQ(rig.onboardingShown, 0);
  rig.time.advance(1ms);
  ASSERT_EQ(rig.onboardingShown, 1);
  // The rig's onboardingDone stays false after this, so it is the events' own memory, not the
  // hook's answer, that prevents a second showing below.
  rig.onboarding->complete();
  rig.time.advance(10ms);
  rig.events.handleClientEvent();
  rig.events.maybeShowOnboarding();
  rig.time.advance(1s);
  EXPECT_EQ(rig.onboardingShown, 1);

  // A new rig has shown nothing yet, so here only the hook's answer can hold onboarding back. One
  // second is well past the delay.
  EventsRig done;
  done.facts.signedIn = true;
  done.onboardingDone = true;
  done.events.handleClientEvent();
  done.time.advance(1s);
  EXPECT_EQ(done.onboardingShown, 0);
}

TEST(ShellEvents, PrivacyNoticeIsOfferedOncePerUserAndVersion) {
  EventsRig rig;
  // Counts onboarding as done, so that the privacy notice is the only thing left to offer.
  rig.onboardingDone = true;
  rig.facts.signedIn = true;
  rig.facts.userId = "u1";
  rig.facts.privacyNoticePending = true;
  rig.facts.privacyNoticeVersion = "2024-05";
  rig.facts.httpOrigin = "https://chat.example";
  rig.events.handleClientEvent();
  EXPECT_TRUE(rig.privacyOrigins.empty()) << "opened after the frame";
  rig.endFrame();
  ASSERT_EQ(rig.privacyOrigins, std::vector<std::string>{"https://chat.example"});
  rig.privacy->complete(std::nullopt);  // closed without acknowledging
  // The small step lets the reaction to the completed future run on the virtual scheduler before
  // the next notification.
  rig.time.advance(1ms);
  rig.events.handleClientEvent();
  rig.endFrame();
  EXPECT_EQ(rig.privacyOrigins.size(), 1u) << "not again for the same pair";
  EXPECT_TRUE(rig.acknowledged.empty());

  // The user stays "u1" and only the version changes, which already makes a new pair and a second
  // offer.
  rig.facts.privacyNoticeVersion = "2024-09";
  rig.events.handleClientEvent();
  rig.endFrame();
  ASSERT_EQ(rig.privacyOrigins.size(), 2u);
  // The version the notice completes with is what reaches acknowledgePrivacyNotice; the empty
  // result earlier led to no such call.
  rig.privacy->complete(std::string("2024-09"));
  rig.time.advance(1ms);
  EXPECT_EQ(rig.acknowledged, std::vector<std::string>{"2024-09"});

  EventsRig forced;
  forced.onboardingDone = true;
  // The copied facts still have a notice pending, and this rig has offered none before, so only
  // the forced update can be what keeps it closed.
  forced.facts = rig.facts;
  forced.facts.forceUpdateRequired = true;
  forced.events.handleClientEvent();
  forced.endFrame();
  EXPECT_TRUE(forced.privacyOrigins.empty()) << "a forced update comes first";
}

TEST(ShellEvents, ForcedUpdateSearchesAndProfileLinksHideTheMusic) {
  EventsRig rig;
  rig.events.handleClientEvent();
  EXPECT_EQ(rig.searches, 0);
  rig.facts.forceUpdateRequired = true;
  rig.events.handleClientEvent();
  rig.events.handleClientEvent();
  EXPECT_EQ(rig.searches, 2) << "asked at every notification; the search spaces itself";

  rig.facts.pendingProfileQuery = true;
  rig.events.handleClientEvent();
  EXPECT_EQ(rig.musicHides, 0) << "only while signed in";
  rig.facts.signedIn = true;
  // Keeps signing in from bringing up onboarding as well, so this step is about the music alone.
  rig.onboardingDone = true;
  rig.events.handleClientEvent();
  // The profile link was pending for two notifications, but only the signed-in one counts.
  EXPECT_EQ(rig.musicHides, 1);
}

}  // namespace
}  // namespace quatrima
