/*
 * Puts the splash on screen and adapts the shell's hooks to those of `StartupSequence`, which
 * drives the start. The constructor only prepares; `run` sets the sequence going, and its status
 * texts and its end come back through the hooks built here.
 */
#include "app/screens/shell/startup_flow.h"

#include "app/screens/shell/next_frame.h"
#include "app/screens/shell/route_stack.h"
#include "app/screens/shell/shell_updates.h"
#include "app/screens/shell/startup_splash_view.h"
#include "app/services/client/session/session_module.h"
#include "app/services/quatrima_client.h"

namespace quatrima {

StartupFlow::StartupFlow(RouteStack& routes, Gtk::Widget& frames, QuatrimaClient& client, ShellUpdates& updates,
                         StartupFlowHooks hooks)
    : hooks_(std::move(hooks)) {
  // The stack takes over the managed view, so `splash_` is a plain pointer that is not deleted
  // here.
  splash_ = Gtk::manage(new StartupSplashView());
  splash_->show();
  routes.showSplash(*splash_);
  splash_->setStatus(status_);
  sequence_ = std::make_unique<StartupSequence>(sequenceHooks(frames, client, updates));
}

void StartupFlow::run() {
  auto running = sequence_->run();
  (void)running;
}

// The sequence's hooks capture `this`, so it is told to stop before the members go.
StartupFlow::~StartupFlow() { sequence_->unmount(); }

StartupHooks StartupFlow::sequenceHooks(Gtk::Widget& frames, QuatrimaClient& client, ShellUpdates& updates) {
  StartupHooks hooks;
  // Copied, not moved: `hooks_` stays in use by the lambdas below.
  hooks.ensureClientConnected = hooks_.ensureClientConnected;
  hooks.checkForUpdate = [&updates] { return updates.check(); };
  hooks.connectionAttemptRunning = [this] {
    // An unset hook counts as no attempt running.
    return hooks_.connectionAttemptRunning && hooks_.connectionAttemptRunning();
  };
  hooks.signedIn = [&client] { return client.state().user().has_value(); };
  hooks.forceUpdateRequired = [&client] { return client.session().forceUpdateRequired(); };
  hooks.setStatus = [this](const std::string& status) {
    status_ = status;
    splash_->setStatus(status);
  };
  hooks.prepareMainWindowTransition = hooks_.prepareMainWindowTransition;
  // The flag and the status change before the shell is told, so whatever it reads during that call
  // already shows the splash as over.
  hooks.endSplash = [this] {
    splashVisible_ = false;
    status_.clear();
    hooks_.endSplash();
  };
  hooks.nextFrame = [&frames] { return nextFrame(frames); };
  hooks.openMainWindowAfterSplash = hooks_.openMainWindowAfterSplash;
  hooks.maybeShowOnboarding = hooks_.maybeShowOnboarding;
  hooks.promptOptionalUpdate = [&updates](const OfferedUpdate& update) { return updates.promptOptional(update); };
  return hooks;
}

}  // namespace quatrima
