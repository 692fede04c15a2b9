/*
 * Fills the hooks of `ShellEvents` with real work on the host overlay, the client and the
 * process-wide services. `ShellEvents` decides when to react; the hooks here carry it out. Work
 * that waits for a frame checks the shared `alive_` flag before it runs.
 */
#include "app/screens/shell/shell_reactions.h"

#include "app/components/quatrima_toast.h"
#include "app/platform/preference_store.h"
#include "app/screens/auth/views/onboarding_dialog.h"
#include "app/screens/auth/views/privacy_notice_page.h"
#include "app/screens/shell/next_frame.h"
#include "app/services/client/core/client_platform.h"
#include "app/services/client/session/session_module.h"
#include "app/services/quatrima_client.h"
#include "app/services/update/runtime_patch_service.h"
#include "app/shell/shell_client_facts.h"

namespace quatrima {

// `eventHooks` runs inside the initializer list and already uses `host_`, `client_` and `alive_`,
// so those have to be declared before `events_`.
ShellReactions::ShellReactions(Gtk::Overlay& host, QuatrimaClient& client, ShellReactionHooks hooks)
    : host_(host), client_(client), events_(std::make_unique<ShellEvents>(eventHooks(std::move(hooks)))) {
  // After the first frame the runtime patch gets the client's policy as it stands.
  const auto alive = alive_;
  nextFrame(host_).then([this, alive](const qtk::Future<void>&) {
    if (*alive) events_->syncRuntimePatch();
  });
}

// The flag falls before the unmount, so a frame callback that arrives later no longer touches
// `events_`.
ShellReactions::~ShellReactions() {
  *alive_ = false;
  events_->unmount();
}

ShellEventHooks ShellReactions::eventHooks(ShellReactionHooks shellHooks) {
  const auto alive = alive_;
  ShellEventHooks hooks;
  hooks.readFacts = [this](ShellFacts& facts) { readShellFacts(client_, facts); };
  // The work is moved into the callback and dropped unrun if the reactions end before the frame
  // comes.
  hooks.afterFrame = [this, alive](std::function<void()> work) {
    nextFrame(host_).then([alive, work = std::move(work)](const qtk::Future<void>&) {
      if (*alive) work();
    });
  };
  hooks.showToast = [this](const ShellToast& toast) { ui::showQuatrimaToast(host_, toast.text, toast.icon); };
  hooks.syncRuntimePatch = [](const update::RuntimePatchPolicy& policy) {
    auto syncing = update::RuntimePatchService::instance().sync(policy);
    (void)syncing;
  };
  // A preference that was never written counts as not completed.
  hooks.onboardingCompleted = [] {
    return platform::processPreferenceStore()->getBool(shell_text::kOnboardingCompletedKey).value_or(false);
  };
  hooks.splashVisible = std::move(shellHooks.splashVisible);
  hooks.searchRequiredUpdate = std::move(shellHooks.searchRequiredUpdate);
  hooks.showOnboarding = [this] { return showQuatrimaOnboarding(host_, platform::processPreferenceStore()); };
  hooks.showPrivacyNotice = [this](const std::string& origin) {
    // The notice comes from the server's HTTP origin, which trusts the bundled root only.
    const std::filesystem::path root = bundledAssetPath("certificates/isrg-root-x1.pem");
    // The fetch callback owns copies of the origin and the path, so it can run after this hook has
    // returned.
    return showPrivacyNotice(host_, [origin, root] { return fetchPrivacyNotice(origin, root); }, true);
  };
  hooks.acknowledgePrivacyNotice = [this](const std::string& version) {
    client_.session().acknowledgePrivacyNotice(version);
  };
  hooks.hideVisibleMusicOverlays = std::move(shellHooks.hideVisibleMusicOverlays);
  // The call notifications arrive with the call panels; until then that hook stays empty.
  return hooks;
}

}  // namespace quatrima
