/*
 * Refreshes one long-lived record from the client's modules while copying as little as possible.
 * Fields that belong to a revision or serial are copied only when that counter differs from the
 * one in the record; the others are read on each call. The caller has to pass the same record back
 * each time, because its counters say what it already holds. ShellEvents compares the notice
 * serials in turn to find new notices.
 */
#include "app/shell/shell_client_facts.h"

#include "app/services/client/desktop_tools/desktop_tools_module.h"
#include "app/services/client/notifications/notifications_module.h"
#include "app/services/client/rooms/rooms_module.h"
#include "app/services/client/session/session_module.h"
#include "app/services/client/social/social_module.h"
#include "app/services/quatrima_client.h"

namespace quatrima {

// The counters are tested for inequality, not for growth, so one that starts again at a lower
// value also causes a new reading.
void readShellFacts(QuatrimaClient& client, ShellFacts& facts) {
  // The facts held in the state are read again only when the state was written since.
  if (facts.stateRevision != client.stateRevision()) {
    facts.stateRevision = client.stateRevision();
    const QuatrimaState& state = client.state();
    facts.signedIn = state.user().has_value();
    if (state.user()) {
      facts.userId = state.user()->userId;
    } else {
      // Without this the previous user's id would stay in the record after a sign-out.
      facts.userId.clear();
    }
  }
  // Read outside the revision test because it comes from the social module, not from the state.
  facts.pendingProfileQuery = client.social().pendingProfileQuery().has_value();
  // Each notice's text changes only together with its serial, so it is copied only then.
  const RoomsModule& rooms = client.rooms();
  if (facts.roomArchiveNoticeSerial != rooms.roomArchiveNoticeSerial()) {
    facts.roomArchiveNoticeSerial = rooms.roomArchiveNoticeSerial();
    facts.roomArchiveNotice = rooms.roomArchiveNotice();
  }
  const NotificationsModule& notifications = client.notifications();
  if (facts.adminAnnouncementSerial != notifications.adminAnnouncementSerial()) {
    facts.adminAnnouncementSerial = notifications.adminAnnouncementSerial();
    facts.adminAnnouncementTitle = notifications.adminAnnouncementTitle();
    facts.adminAnnouncementBody = notifications.adminAnnouncementBody();
  }
  const DesktopToolsModule& desktopTools = client.desktopTools();
  if (facts.remoteControlNoticeSerial != desktopTools.remoteControlNoticeSerial()) {
    facts.remoteControlNoticeSerial = desktopTools.remoteControlNoticeSerial();
    facts.remoteControlNotice = desktopTools.remoteControlNotice();
  }
  const SessionModule& session = client.session();
  if (facts.updatePolicySerial != session.updatePolicySerial()) {
    facts.updatePolicySerial = session.updatePolicySerial();
    const UpdatePolicy& policy = session.updatePolicy();
    // `received` is copied under the policy's serial, so the serial has to move for a change of it
    // to be seen here, even when the policy's values stay the same.
    facts.runtimePatch.received = session.updatePolicyReceived();
    facts.runtimePatch.enabled = policy.runtimePatchEnabled;
    facts.runtimePatch.id = policy.runtimePatchId;
    facts.runtimePatch.url = policy.runtimePatchUrl;
    facts.runtimePatch.targetVersion = policy.runtimePatchTargetVersion;
  }
  // These have no counter in the record to compare, so they are read each time.
  facts.forceUpdateRequired = session.forceUpdateRequired();
  facts.privacyNoticePending = client.privacyNoticePending();
  facts.privacyNoticeVersion = session.privacyNoticeVersion();
  // The origin is worked out from the server's address each time it is asked for.
  if (facts.privacyNoticePending) {
    facts.httpOrigin = client.httpOrigin();
  } else {
    // Emptied so that no old origin outlives the notice it was read for.
    facts.httpOrigin.clear();
  }
}

}  // namespace quatrima
