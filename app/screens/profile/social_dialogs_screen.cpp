// The add friend dialog (a request by user name, waiting at most 10 s for the server), the
// blocked users dialog (a live list) and the question before any block is lifted.
#include "app/components/quatrima_dialog.h"
#include "app/screens/profile/logic/social_rules.h"
#include "app/screens/profile/profile_dialogs.h"
#include "app/screens/profile/views/social_views.h"
#include "app/screens/screen_kit/shown_value.h"
#include "app/services/client/social/social_module.h"
#include "app/services/quatrima_client.h"

namespace quatrima {
namespace {

using namespace profile;

// Sends the request and shows its outcome while the dialog is still shown.
qtk::Future<void> sendFriendRequest(QuatrimaClient& client, AddFriendView& view, std::string typed) {
  if (view.sending()) co_return;
  const auto& user = client.state().user();
  const AddFriendCheck check = checkAddFriend(typed, user ? user->username : std::string());
  if (check.error) {
    view.setMessage(check.error, false);
    co_return;
  }
  view.setMessage(std::nullopt, false);
  view.setSending(true);
  const std::weak_ptr<void> alive = view.lifetime();
  auto requesting = client.social().requestFriend(*check.username);
  const std::optional<std::string> error = co_await requesting;
  if (alive.expired()) co_return;
  view.setSending(false);
  view.setMessage(error ? *error : addFriendSentText(*check.username), !error);
}

}  // namespace

qtk::Future<void> showAddFriendDialog(Gtk::Overlay& host, QuatrimaClient& client) {
  auto shown = ui::showQuatrimaDialog<bool>(host, [&client](std::shared_ptr<ui::DialogRoute<bool>> route) {
    // The view owns the callback, so the view is alive whenever the callback runs.
    auto slot = std::make_shared<AddFriendView*>(nullptr);
    auto* view = Gtk::make_managed<AddFriendView>(
        [&client, slot](std::string typed) {
          auto sending = sendFriendRequest(client, **slot, std::move(typed));
          (void)sending;
        },
        [route] { route->pop(); });
    *slot = view;
    view->show();
    return view;
  });
  auto closed = co_await shown;
  (void)closed;
}

qtk::Future<void> showBlockedUsersDialog(Gtk::Overlay& host, QuatrimaClient& client) {
  struct Listening {
    qtk::Subscription subscription;
    ShownValue<FriendInfoList> shown;
  };
  auto listening = std::make_shared<Listening>();
  auto shown = ui::showQuatrimaDialog<bool>(host, [&host, &client, listening](std::shared_ptr<ui::DialogRoute<bool>> route) {
    auto* view = Gtk::make_managed<BlockedUsersView>(
        [&host, &client](const FriendInfo& entry) {
          auto asking = confirmUnblock(host, client, entry.userId, entry.name);
          (void)asking;
        },
        [route] { route->pop(); });
    const std::weak_ptr<void> alive = view->lifetime();
    const auto refresh = [&client, view, alive, listening] {
      if (alive.expired()) return;
      // The server's next friend list removes an unblocked row while the dialog is open.
      if (listening->shown.changed(client.state().friends())) view->setBlocked(blockedEntries(client.state().friends()));
    };
    listening->subscription = client.listen(refresh);
    view->keep(std::shared_ptr<void>(nullptr, [listening](void*) { listening->subscription.cancel(); }));
    refresh();
    view->show();
    return view;
  });
  auto closed = co_await shown;
  (void)closed;
  listening->subscription.cancel();
}

qtk::Future<bool> confirmUnblock(Gtk::Overlay& host, QuatrimaClient& client, std::string userId, std::string name) {
  auto asking = askUnblock(host, name);
  const bool yes = co_await asking;
  if (!yes || client.disposed()) co_return false;
  client.social().setUserBlocked(userId, false);
  co_return true;
}

}  // namespace quatrima
