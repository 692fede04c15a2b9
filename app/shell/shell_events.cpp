/*
 * Reacts to each client notification by comparing freshly read facts with what was already
 * handled. handleClientEvent drives it: new notices are queued per kind and shown by one flush
 * after the frame, while onboarding and the privacy notice go on as coroutines. Work that outlives
 * a call holds the shared Life record and checks `mounted` before it touches the object, which may
 * be gone by then. Unmounting is final, as nothing sets the flag again.
 */
#include "app/shell/shell_events.h"

#include "toolkit/async/scheduler.h"

namespace quatrima {
namespace {

constexpr const char* kArchiveIcon = "package-x-generic-symbolic";
constexpr const char* kAnnouncementIcon = "audio-volume-high-symbolic";
constexpr const char* kRemoteControlIcon = "computer-fail-symbolic";

// Whether the policy came from the server counts: the defaults the client holds before that
// say nothing about the patch, the same values from the server do. Compared field by field, as
// this runs at every client notification.
bool samePatchPolicy(const update::RuntimePatchPolicy& a, const update::RuntimePatchPolicy& b) {
  return a.received == b.received && a.enabled == b.enabled && a.id == b.id && a.url == b.url &&
         a.targetVersion == b.targetVersion;
}

}  // namespace

ShellEvents::ShellEvents(ShellEventHooks hooks) : hooks_(std::move(hooks)) {}

ShellEvents::~ShellEvents() { unmount(); }

void ShellEvents::unmount() {
  // Waiting callbacks share this record, so they still read false after the object itself is
  // destroyed.
  life_->mounted = false;
  pendingToasts_.clear();
}

// The result refers to the one shared record, so a later reading also changes what an earlier
// caller still holds.
const ShellFacts& ShellEvents::readFacts() {
  hooks_.readFacts(facts_);
  return facts_;
}

void ShellEvents::handleClientEvent() {
  if (!life_->mounted) return;
  const ShellFacts& facts = readFacts();

  if (facts.signedIn && facts.pendingProfileQuery && hooks_.hideVisibleMusicOverlays) hooks_.hideVisibleMusicOverlays();

  if (facts.roomArchiveNoticeSerial != seenArchiveSerial_) {
    seenArchiveSerial_ = facts.roomArchiveNoticeSerial;
    // Copied because the record may be read anew before the frame ends.
    const std::string text = facts.roomArchiveNotice;
    toastAfterFrame(ShellNotice::RoomArchive, [text]() -> std::optional<ShellToast> {
      if (text.empty()) return std::nullopt;
      return ShellToast{ShellNotice::RoomArchive, text, kArchiveIcon};
    });
  }

  if (facts.adminAnnouncementSerial != seenAnnouncementSerial_) {
    seenAnnouncementSerial_ = facts.adminAnnouncementSerial;
    // The texts are read when the toast shows: a later announcement in the same frame wins.
    toastAfterFrame(ShellNotice::Announcement, [this]() -> std::optional<ShellToast> {
      const ShellFacts& now = readFacts();
      return ShellToast{ShellNotice::Announcement, now.adminAnnouncementTitle + ": " + now.adminAnnouncementBody,
                        kAnnouncementIcon};
    });
  }

  if (hooks_.syncIncomingCallNotification) hooks_.syncIncomingCallNotification();
  syncRuntimePatchTo(facts);

  if (facts.signedIn) {
    maybeShowOnboarding();
    maybeShowPrivacyNotice(facts);
  }

  if (facts.forceUpdateRequired && hooks_.searchRequiredUpdate) hooks_.searchRequiredUpdate();

  const std::int64_t remoteSerial = facts.remoteControlNoticeSerial;
  // Serial 0 means no notice yet. An empty text returns before the serial is marked as seen. This
  // return ends the method, so a reaction added below it would be skipped whenever no new notice
  // waits.
  if (remoteSerial == 0 || remoteSerial == seenRemoteControlSerial_ || facts.remoteControlNotice.empty()) return;
  seenRemoteControlSerial_ = remoteSerial;
  const std::string text = facts.remoteControlNotice;
  toastAfterFrame(ShellNotice::RemoteControl, [text]() -> std::optional<ShellToast> {
    return ShellToast{ShellNotice::RemoteControl, text, kRemoteControlIcon};
  });
}

void ShellEvents::toastAfterFrame(ShellNotice kind, std::function<std::optional<ShellToast>()> make) {
  pendingToasts_[kind] = std::move(make);
  // One flush serves all kinds: an archive and a remote-control notice from the same notification
  // cause one afterFrame call and two toasts, in the enum's order.
  if (flushScheduled_) return;
  flushScheduled_ = true;
  const std::shared_ptr<Life> life = life_;
  hooks_.afterFrame([this, life] {
    if (!life->mounted) return;
    flushScheduled_ = false;
    // Emptied before any toast is shown, with the flag already reset, so a notice queued during
    // the loop goes into a fresh map and schedules its own flush.
    auto pending = std::move(pendingToasts_);
    pendingToasts_.clear();
    for (auto& entry : pending) {
      // Making or showing the previous toast may have unmounted the shell.
      if (!life->mounted) return;
      if (auto toast = entry.second()) hooks_.showToast(*toast);
    }
  });
}

void ShellEvents::syncRuntimePatch() {
  if (!life_->mounted) return;
  syncRuntimePatchTo(readFacts());
}

void ShellEvents::syncRuntimePatchTo(const ShellFacts& facts) {
  // A policy read at the serial already handed on is the same policy (0: the serial is unknown).
  if (facts.updatePolicySerial != 0 && facts.updatePolicySerial == syncedPolicySerial_) return;
  syncedPolicySerial_ = facts.updatePolicySerial;
  const update::RuntimePatchPolicy& policy = facts.runtimePatch;
  // Catches a serial that moved while the values did not: going from 4 to 5 with equal fields
  // hands nothing on. The first policy passes, as there is none to compare it with.
  if (syncedPatch_ && samePatchPolicy(*syncedPatch_, policy)) return;
  syncedPatch_ = policy;
  if (hooks_.syncRuntimePatch) hooks_.syncRuntimePatch(policy);
}

void ShellEvents::maybeShowOnboarding() {
  if (onboardingChecked_ || onboardingShowing_ || !life_->mounted) return;
  // Returns before the check is marked as done, so a later call tries again once the splash is
  // gone.
  if (hooks_.splashVisible && hooks_.splashVisible()) return;
  onboardingChecked_ = true;
  auto running = runOnboarding(this, life_);
  (void)running;
}

// Static, with `self` and `life` copied into the coroutine's frame: `life` stays valid after the
// object is destroyed, and `self` may be used after an await only if `mounted` still holds.
qtk::Future<void> ShellEvents::runOnboarding(ShellEvents* self, std::shared_ptr<Life> life) {
  const bool completed = self->hooks_.onboardingCompleted && self->hooks_.onboardingCompleted();
  // These exits leave onboardingChecked_ set, so this object does not offer it again.
  if (completed || !self->readFacts().signedIn || !self->hooks_.showOnboarding) co_return;
  self->onboardingShowing_ = true;
  co_await qtk::delay(kOnboardingDelay);
  if (!life->mounted) co_return;
  try {
    auto showing = self->hooks_.showOnboarding();
    co_await showing;
  } catch (...) {
    // A dialog that could not open is not offered again in this run.
  }
  if (!life->mounted) co_return;
  self->onboardingShowing_ = false;
}

void ShellEvents::maybeShowPrivacyNotice(const ShellFacts& facts) {
  if (!facts.privacyNoticePending || facts.forceUpdateRequired) return;
  // User "42" with version "3" gives "42|3"; another user or a newer version makes a new key and
  // asks again.
  const std::string key = facts.userId + "|" + facts.privacyNoticeVersion;
  if (key == privacyNoticeKey_) return;
  // Stored before the page opens, so notifications arriving until then do not open a second one.
  privacyNoticeKey_ = key;
  if (!hooks_.showPrivacyNotice) return;
  const std::shared_ptr<Life> life = life_;
  // Copied because the record's origin is cleared once the notice is no longer pending.
  const std::string origin = facts.httpOrigin;
  hooks_.afterFrame([this, life, origin] {
    if (!life->mounted) return;
    auto running = runPrivacyNotice(this, life, origin);
    (void)running;
  });
}

qtk::Future<void> ShellEvents::runPrivacyNotice(ShellEvents* self, std::shared_ptr<Life> life, std::string origin) {
  std::optional<std::string> acknowledged;
  try {
    auto showing = self->hooks_.showPrivacyNotice(origin);
    acknowledged = co_await showing;
  } catch (...) {
    // Nothing is acknowledged, and the stored key keeps the same notice from reopening.
    co_return;
  }
  if (!life->mounted) co_return;
  if (acknowledged && !acknowledged->empty() && self->hooks_.acknowledgePrivacyNotice) {
    self->hooks_.acknowledgePrivacyNotice(*acknowledged);
  }
}

}  // namespace quatrima
