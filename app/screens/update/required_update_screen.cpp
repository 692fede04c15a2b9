/*
 * Shows the required-update card and keeps it in step with two sources, the client's session and
 * the update flow. A notification from either one gathers all the facts afresh and redraws the
 * card if they differ, while the card's two actions go straight to the flow.
 */
#include "app/screens/update/required_update_screen.h"

#include "app/screens/screen_kit/shown_value.h"
#include "app/screens/shell/views/required_update_view.h"
#include "app/services/client/session/session_module.h"
#include "app/services/quatrima_client.h"
#include "app/shell/update_flows.h"

namespace quatrima {
namespace {

// Binds the card to the session's update policy and the shell's flow.
class RequiredUpdateScreen final : public RoutedScreen {
 public:
  // The actions drop what the flow returns; progress and errors come back through the flow's
  // listener instead.
  RequiredUpdateScreen(QuatrimaClient& client, RequiredUpdateFlow& flow)
      : client_(client),
        flow_(flow),
        view_([this] { (void)flow_.retry(); }, [this] { (void)flow_.install(); }) {
    view_.show();
    showCard();
    clientListener_ = client_.listen([this] { showCard(); });
    flowListener_ = flow_.listen([this] { showCard(); });
  }

  Gtk::Widget& widget() override { return view_; }

 private:
  void showCard() {
    const SessionModule& session = client_.session();
    RequiredUpdateFacts facts;
    facts.minimumVersion = session.updatePolicy().minimumVersion;
    facts.latestVersion = session.updatePolicy().latestVersion;
    facts.serverMessage = session.requiredUpdateMessage();
    facts.hasUpdate = flow_.update().has_value();
    facts.loading = flow_.loading();
    facts.installing = flow_.installing();
    facts.flowMessage = flow_.message();
    if (shown_.changed(facts)) view_.setCard(requiredUpdateCard(facts));
  }

  QuatrimaClient& client_;
  RequiredUpdateFlow& flow_;
  RequiredUpdateView view_;
  ShownValue<RequiredUpdateFacts> shown_;
  // Members are destroyed in reverse order, so the subscriptions go before the view and the shown
  // facts that their callbacks use.
  qtk::Subscription clientListener_;
  qtk::Subscription flowListener_;
};

}  // namespace

// The screen keeps references to the context's client and flow, so both must outlive it.
std::unique_ptr<RoutedScreen> makeRequiredUpdateScreen(const ScreenContext& context) {
  return std::make_unique<RequiredUpdateScreen>(context.client, context.requiredUpdate);
}

}  // namespace quatrima
