// What the app shell does at every client notification besides routing: one-shot notices turned
// into toasts after the frame, the runtime patch kept in step with the server's policy, the
// onboarding and privacy notice offered once, and the search for a forced update's package.
// Pure: every effect is a hook, so it runs on virtual time in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/services/update/runtime_patch_service.h"
#include "toolkit/async/future.h"

namespace quatrima {

// The client's facts the shell reacts to, read fresh at each notification into the one record
// the shell keeps, so a notification that changed nothing copies no text into new memory.
struct ShellFacts {
  // Where the reading stood: the client's state revision and the update policy's serial the
  // facts below were read at (0: never), so an unchanged part is not read again.
  std::uint64_t stateRevision = 0;
  std::uint64_t updatePolicySerial = 0;
  bool signedIn = false;
  std::string userId;
  bool pendingProfileQuery = false;
  std::int64_t roomArchiveNoticeSerial = 0;
  std::string roomArchiveNotice;
  std::int64_t adminAnnouncementSerial = 0;
  std::string adminAnnouncementTitle;
  std::string adminAnnouncementBody;
  std::int64_t remoteControlNoticeSerial = 0;
  std::string remoteControlNotice;
  update::RuntimePatchPolicy runtimePatch;
  bool forceUpdateRequired = false;
  bool privacyNoticePending = false;
  std::string privacyNoticeVersion;
  // Only needed, and only read, while a privacy notice is pending.
  std::string httpOrigin;
};

enum class ShellNotice { RoomArchive, Announcement, RemoteControl };

struct ShellToast {
  ShellNotice kind = ShellNotice::RoomArchive;
  std::string text;
  // A symbolic icon name for the toast.
  std::string icon;
};

namespace shell_text {
inline constexpr const char* kOnboardingCompletedKey = "quatrima_onboarding_v1_completed";
}

struct ShellEventHooks {
  // Reads the client's facts into `facts`, the record of the previous reading.
  std::function<void(ShellFacts& facts)> readFacts;
  // Runs `work` once after the frame the current notification produces.
  std::function<void(std::function<void()> work)> afterFrame;
  std::function<void(const ShellToast&)> showToast;
  // Slides every shown music overlay out of the way (a profile link is about to open).
  std::function<void()> hideVisibleMusicOverlays;
  // Hands the policy to the runtime patch service; not awaited, it handles its own failures.
  std::function<void(const update::RuntimePatchPolicy&)> syncRuntimePatch;
  std::function<void()> syncIncomingCallNotification;
  // Whether onboarding was completed before (the preference flag).
  std::function<bool()> onboardingCompleted;
  std::function<bool()> splashVisible;
  // The onboarding dialog; completes when it closed.
  std::function<qtk::Future<void>()> showOnboarding;
  // The privacy notice page; the version the user acknowledged, or nothing.
  std::function<qtk::Future<std::optional<std::string>>(const std::string& httpOrigin)> showPrivacyNotice;
  std::function<void(const std::string& version)> acknowledgePrivacyNotice;
  // A notification while an update is forced and no package is known.
  std::function<void()> searchRequiredUpdate;
};

class ShellEvents {
 public:
  static constexpr std::chrono::milliseconds kOnboardingDelay{450};

  explicit ShellEvents(ShellEventHooks hooks);
  ~ShellEvents();
  ShellEvents(const ShellEvents&) = delete;
  ShellEvents& operator=(const ShellEvents&) = delete;

  // The listener of the client.
  void handleClientEvent();
  // Also run once after the shell's first frame.
  void syncRuntimePatch();
  void maybeShowOnboarding();
  // The shell leaves the view tree: waiting work and queued toasts end quietly.
  void unmount();
  // The shell now listens to another client, whose counters start again.
  void resetRemoteControlSerial() { seenRemoteControlSerial_ = 0; }

 private:
  struct Life {
    bool mounted = true;
  };
  const ShellFacts& readFacts();
  // Shows the toast of `kind` after the frame; a later notice of the same kind before that
  // frame replaces it, so one frame never flashes two toasts of one kind.
  void toastAfterFrame(ShellNotice kind, std::function<std::optional<ShellToast>()> make);
  void maybeShowPrivacyNotice(const ShellFacts& facts);
  void syncRuntimePatchTo(const ShellFacts& facts);
  static qtk::Future<void> runOnboarding(ShellEvents* self, std::shared_ptr<Life> life);
  static qtk::Future<void> runPrivacyNotice(ShellEvents* self, std::shared_ptr<Life> life, std::string origin);

  ShellEventHooks hooks_;
  ShellFacts facts_;
  std::shared_ptr<Life> life_ = std::make_shared<Life>();
  std::int64_t seenArchiveSerial_ = 0;
  std::int64_t seenAnnouncementSerial_ = 0;
  std::int64_t seenRemoteControlSerial_ = 0;
  // The policy last handed on; whether it came from the server is part of it.
  std::optional<update::RuntimePatchPolicy> syncedPatch_;
  std::uint64_t syncedPolicySerial_ = 0;
  std::string privacyNoticeKey_;
  bool onboardingChecked_ = false;
  bool onboardingShowing_ = false;
  // The toast waiting for the end of the frame, per kind.
  std::map<ShellNotice, std::function<std::optional<ShellToast>()>> pendingToasts_;
  bool flushScheduled_ = false;
};

}  // namespace quatrima
