// Which app or game each user is using: the reports of the server, kept while fresh, and the
// own activity, which this desktop never shares.
#include <exception>

#include "app/models/json_read.h"
#include "app/platform/preference_store.h"
#include "app/services/client/core/client_text.h"
#include "app/services/client/social/social_module.h"

namespace quatrima {

namespace {

constexpr const char* kShareAppActivityKey = "quatrima_share_app_activity";

}  // namespace

void SocialModule::handleAppActivityChanged(const nlohmann::json& frame) {
  const nlohmann::json* activity = json_read::firstPresent(frame, {"activity"});
  receiveAppActivity(appActivities_, json_read::readText(frame, {"userId"}),
                     activity != nullptr ? *activity : nlohmann::json(), context_.scheduler().wallNow());
}

void SocialModule::readAppActivitySnapshot(const std::function<json_read::View()>& users, bool someReported) {
  quatrima::readAppActivitySnapshot(appActivities_, users, context_.scheduler().wallNow(), someReported);
}

std::optional<AppActivity> SocialModule::appActivityFor(const std::string& userId) const {
  const QuatrimaState& state = context_.state();
  AppActivityViewer viewer;
  viewer.connected = state.connected();
  viewer.serverSupportsActivity = context_.capabilities().appActivity;
  viewer.shareOwnActivity = sharingEnabled_;
  if (const auto& user = state.user()) {
    viewer.ownUserId = user->userId;
    viewer.ownPresence = user->presenceStatus;
  }
  return quatrima::appActivityFor(appActivities_, userId, viewer, context_.scheduler().wallNow());
}

void SocialModule::pruneStaleAppActivities() {
  if (context_.disposed()) return;
  if (quatrima::pruneStaleAppActivities(appActivities_, context_.scheduler().wallNow())) context_.notify();
}

void SocialModule::startAppActivityPoll() {
  appActivityTimer_.cancel();
  appActivityTimer_ = qtk::Timer::periodic(kAppActivityPollInterval, [this] { pruneStaleAppActivities(); });
}

qtk::Future<void> SocialModule::setShareAppActivity(bool) {
  // Sharing is switched off in this client: whatever the settings ask, false is stored and the
  // server is told to forget the own activity.
  sharingEnabled_ = false;
  auto life = context_.life();
  platform::PreferenceStore& preferences = context_.openPreferences();
  preferences.set(kShareAppActivityKey, false);
  auto stored = preferences.flush();
  try {
    co_await stored;
  } catch (const std::exception& error) {
    // Off is also what a missing value means, so a failed write changes nothing the user sees.
    if (!life->disposed) context_.record("settings", "Uygulama etkinliği tercihi kaydedilemedi.", "warning",
                                         {{"error", error.what()}});
  }
  if (life->disposed) co_return;
  const QuatrimaState& state = context_.state();
  if (const auto& user = state.user()) appActivities_.erase(user->userId);
  if (context_.capabilities().appActivity && state.connected() && state.user()) {
    context_.send({{"type", "setAppActivity"}, {"appId", nullptr}});
  }
  context_.notify();
}

}  // namespace quatrima
