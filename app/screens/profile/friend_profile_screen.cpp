// The friend profile dialog and the report: the entry as it was when the dialog opened, the
// actions that fit the relation, and a report confirmed only once the server took it.
#include "app/components/quatrima_dialog.h"
#include "app/models/profile_links.h"
#include "app/screens/profile/logic/friend_profile_rules.h"
#include "app/screens/profile/profile_dialogs.h"
#include "app/screens/profile/views/social_views.h"
#include "app/screens/shell/views/snack_bar.h"
#include "app/services/client/desktop_tools/desktop_tools_module.h"
#include "app/services/client/session/session_module.h"
#include "app/services/client/social/social_module.h"
#include "app/services/client/voice/voice_module.h"
#include "app/services/quatrima_client.h"
#include "toolkit/async/scheduler.h"

namespace quatrima {
namespace {

using namespace profile;

constexpr std::chrono::seconds kReportSnackTime{4};
// The backdrop behind the friend profile.
constexpr ui::Argb kFriendProfileBarrier = 0xB3050912;

// Runs an action after the dialog that offered it has closed.
void act(Gtk::Overlay& host, QuatrimaClient& client, const FriendInfo& entry, FriendAction action,
         const FriendProfileHooks& hooks) {
  SocialModule& social = client.social();
  switch (action) {
    case FriendAction::block: social.setUserBlocked(entry.userId, true); return;
    case FriendAction::unblock: {
      auto asking = confirmUnblock(host, client, entry.userId, entry.name);
      (void)asking;
      return;
    }
    case FriendAction::accept: social.acceptFriend(entry.userId); return;
    case FriendAction::reject: social.rejectFriend(entry.userId); return;
    case FriendAction::message:
      social.selectFriend(entry.userId);
      if (hooks.showChats) hooks.showChats();
      return;
    case FriendAction::call: client.voice().startFriendCall(entry.userId); return;
    case FriendAction::controlTheirs: client.desktopTools().requestRemoteControl(entry.userId, true); return;
    case FriendAction::offerControl: client.desktopTools().requestRemoteControl(entry.userId, false); return;
    case FriendAction::report: {
      auto reporting = reportFriend(host, client, entry);
      (void)reporting;
      return;
    }
  }
}

}  // namespace

qtk::Future<void> openFriendProfileDialog(Gtk::Overlay& host, QuatrimaClient& client, FriendInfo entry,
                                          FriendProfileHooks hooks) {
  FriendProfileFacts facts;
  facts.entry = entry;
  facts.blocked = client.social().isUserBlocked(entry.userId);
  const auto& user = client.state().user();
  const std::string lastSeen =
      formatQuatrimaLastSeen(entry.lastSeenAt, user && user->showLastSeen, qtk::Scheduler::current().wallNow());
  facts.offlineLabel = lastSeen.empty() ? "çevrimdışı" : lastSeen;
  const std::optional<AppActivity> activity = client.social().appActivityFor(entry.userId);
  // Which action was chosen; it runs once the dialog is gone, so a dialog it opens comes on top.
  auto chosen = std::make_shared<std::optional<FriendAction>>();
  auto removing = std::make_shared<bool>(false);
  auto shown = ui::showQuatrimaDialog<bool>(
      host,
      [facts, activity, chosen, removing](std::shared_ptr<ui::DialogRoute<bool>> route) {
        auto* view = Gtk::make_managed<FriendProfileView>(
            facts,
            [route, chosen](FriendAction action) {
              *chosen = action;
              route->pop();
            },
            [route, removing] {
              *removing = true;
              route->pop();
            },
            [route] { route->pop(); });
        view->activity().update(facts.entry.online, activity);
        view->show();
        return view;
      },
      ui::DialogOptions{kFriendProfileBarrier, true});
  auto closed = co_await shown;
  (void)closed;
  if (client.disposed()) co_return;
  if (*removing) client.social().removeFriend(entry.userId);
  if (*chosen) act(host, client, entry, **chosen, hooks);
}

qtk::Future<void> reportFriend(Gtk::Overlay& host, QuatrimaClient& client, FriendInfo entry) {
  auto asking = askReport(host, entry.name);
  const std::optional<ReportAnswer> answer = co_await asking;
  if (!answer || client.disposed()) co_return;
  auto submitting = client.session().submitReport(answer->category, answer->reason, entry.userId);
  const bool submitted = co_await submitting;
  // The host may be gone by now (the home screen left): then nobody is told.
  if (client.disposed() || !host.get_mapped()) co_return;
  showSnackBar(host, submitted ? kReportSentText : kReportFailedText, kReportSnackTime);
}

}  // namespace quatrima
