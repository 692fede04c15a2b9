// The profile link panel's binding: what the client's profile-link lookup holds, the relation
// the friend list gives, and the request it sends for the person found.
#include "app/components/deferred_child.h"
#include "app/screens/profile/logic/social_rules.h"
#include "app/screens/profile/profile_dialogs.h"
#include "app/screens/profile/views/profile_link_panel_view.h"
#include "app/screens/screen_kit/shown_value.h"
#include "app/services/client/social/social_module.h"
#include "app/services/quatrima_client.h"

namespace quatrima {
namespace {

using namespace profile;

// Gathers the client's state and its own request state into one ProfileLinkFacts value and hands
// it to the card when it differs from the last one shown. Client changes and its own steps both go
// through refresh().
class ProfileLinkPanelBinding final : public ProfileLinkPanel {
 public:
  explicit ProfileLinkPanelBinding(QuatrimaClient& client)
      : client_(client), view_([this] {
          return Gtk::make_managed<ProfileLinkPanelView>([this] { client_.social().clearPendingProfile(); },
                                                         [this] { act(); });
        }) {
    // Shows what is already pending; the listener reports later changes only.
    refresh();
    listener_ = client_.listen([this] { refresh(); });
  }

  Gtk::Widget& widget() override { return view_; }

 private:
  void refresh() {
    const SocialModule& social = client_.social();
    ProfileLinkFacts facts;
    facts.body = profileLinkBody(social.pendingProfileQuery().has_value(), social.profileLinkLoading(),
                                 social.profileLinkError(), social.pendingProfileResult().has_value());
    if (facts.body != LinkPanelBody::hidden) {
      // Reads the query without a test, so profileLinkBody must answer hidden whenever no query is
      // pending.
      facts.query = *social.pendingProfileQuery();
      facts.lookupError = social.profileLinkError();
      facts.result = social.pendingProfileResult();
      if (facts.result) {
        const auto& user = client_.state().user();
        facts.action = profileLinkAction(*facts.result, client_.state().friends().toVector(), user ? user->userId : "",
                                         user ? user->username : "");
      }
    }
    facts.busy = busy_;
    facts.actionError = error_;
    // The card is built the first time a link is pending; until then nothing is there to hide.
    if (!shown_.changed(facts)) return;
    if (facts.body != LinkPanelBody::hidden || view_.built() != nullptr) view_.get().set(facts);
  }

  void act() {
    const auto& result = client_.social().pendingProfileResult();
    // A second press while a request is on its way is ignored.
    if (!result || busy_) return;
    const auto& user = client_.state().user();
    // The action is worked out again from the current friend list, so a press follows the relation
    // as it is now, not as it was last drawn.
    const LinkActionButton button = profileLinkAction(*result, client_.state().friends().toVector(),
                                                      user ? user->userId : "", user ? user->username : "");
    if (button.action == LinkAction::accept) client_.social().acceptFriend(result->userId);
    if (button.action == LinkAction::add) {
      auto adding = add(result->username);
      (void)adding;
    }
  }

  // Sends the friend request, with a refresh before the wait to show the card busy and one after
  // it to show the outcome. An earlier error is cleared first. The name is a copy, since the
  // lookup result it came from can change during the wait.
  qtk::Future<void> add(std::string username) {
    busy_ = true;
    error_.reset();
    refresh();
    const std::weak_ptr<int> alive = alive_;
    auto requesting = client_.social().requestFriend(username);
    const std::optional<std::string> error = co_await requesting;
    // The panel may have been destroyed during the wait, so no member is touched before this test.
    if (alive.expired()) co_return;
    busy_ = false;
    error_ = error;
    refresh();
  }

  QuatrimaClient& client_;
  ui::DeferredChild<ProfileLinkPanelView> view_;
  bool busy_ = false;
  std::optional<std::string> error_;
  ShownValue<ProfileLinkFacts> shown_;
  // Holds no useful value: its expiry tells add() that the panel is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  // Declared last and so destroyed first, before the view and the shown value that its callback
  // uses.
  qtk::Subscription listener_;
};

}  // namespace

std::unique_ptr<ProfileLinkPanel> makeProfileLinkPanel(QuatrimaClient& client) {
  return std::make_unique<ProfileLinkPanelBinding>(client);
}

}  // namespace quatrima
