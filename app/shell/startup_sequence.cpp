/*
 * Runs the app's start as one coroutine: connect, look for an update, wait briefly for a session,
 * keep the splash up for its minimum time, then open the main window and offer onboarding or the
 * update. The hooks and the mounted flag live in a shared State, so the coroutine can outlast the
 * StartupSequence object. It checks the flag after an await before going on and ends quietly once
 * unmounted. Failures of the awaited hooks do not stop it.
 */
#include "app/shell/startup_sequence.h"

namespace quatrima {

std::string startup_text::updateReady(const std::string& version) { return "Yeni sürüm hazır (" + version + ")…"; }

// Owned by both the object and the running coroutine, which keeps references to the hooks valid
// until the last of them ends.
struct StartupSequence::State {
  StartupHooks hooks;
  bool mounted = true;
};

namespace {

// Awaits a hook's future and ignores its failure (the sequence goes on either way).
qtk::Future<void> ignoringFailure(std::function<qtk::Future<void>()> hook) {
  try {
    // Called inside the try, so a hook that throws before it returns a future is ignored too.
    auto pending = hook();
    co_await pending;
  } catch (...) {
  }
}

qtk::Future<std::optional<OfferedUpdate>> checkWithinLimit(std::function<qtk::Future<std::optional<OfferedUpdate>>()> check,
                                                           std::chrono::milliseconds limit) {
  try {
    auto limited = qtk::withTimeout(check(), limit);
    co_return co_await limited;
  } catch (...) {
    // A time-out, a network or signature failure or a missing manifest: no update.
  }
  co_return std::nullopt;
}

}  // namespace

StartupSequence::StartupSequence(StartupHooks hooks) : state_(std::make_shared<State>()) {
  state_->hooks = std::move(hooks);
}

StartupSequence::~StartupSequence() { unmount(); }

void StartupSequence::unmount() { state_->mounted = false; }

qtk::Future<void> StartupSequence::run() {
  // Later calls get the future of the first run; the sequence never starts twice.
  if (!running_) running_ = runSequence(state_);
  return *running_;
}

qtk::Future<void> StartupSequence::runSequence(std::shared_ptr<State> state) {
  auto& scheduler = qtk::Scheduler::current();
  const StartupHooks& hooks = state->hooks;
  // Taken before connecting, so the time spent on the connection and the update check counts
  // towards the minimum splash.
  const auto started = scheduler.now();

  if (!state->mounted) co_return;
  hooks.setStatus(startup_text::kPreparing);
  auto connecting = ignoringFailure(hooks.ensureClientConnected);
  co_await connecting;
  if (!state->mounted) co_return;

  hooks.setStatus(startup_text::kCheckingUpdates);
  auto checking = checkWithinLimit(hooks.checkForUpdate, kUpdateCheckLimit);
  const std::optional<OfferedUpdate> update = co_await checking;
  if (!state->mounted) co_return;
  hooks.setStatus(update ? startup_text::updateReady(update->version) : std::string(startup_text::kPreparingConnection));

  // A resumed session may be a moment away: wait for it a little, not longer.
  const auto deadline = scheduler.now() + kSessionWait;
  while (state->mounted) {
    // Ends the wait at once when no attempt is running, as no session can be expected from it.
    if (!hooks.connectionAttemptRunning() || hooks.signedIn()) break;
    // Tested before each sleep, so the wait can pass the deadline by about one poll step.
    if (scheduler.now() >= deadline) break;
    co_await qtk::delay(kSessionPollStep);
  }
  if (!state->mounted) co_return;

  const auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.now() - started);
  // After 300 ms of splash this waits kMinimumSplash less 300 ms; a slower start that already
  // reached the minimum waits no longer.
  if (shown < kMinimumSplash) co_await qtk::delay(kMinimumSplash - shown);
  if (!state->mounted) co_return;

  auto preparing = ignoringFailure(hooks.prepareMainWindowTransition);
  co_await preparing;
  if (!state->mounted) co_return;

  // Comes after the window is prepared and before the awaited frame, so that frame is the first
  // without the splash when the main window opens.
  hooks.endSplash();
  auto frame = ignoringFailure(hooks.nextFrame);
  co_await frame;
  if (!state->mounted) co_return;
  auto opening = ignoringFailure(hooks.openMainWindowAfterSplash);
  co_await opening;
  if (!state->mounted) co_return;

  // Asked again here, since the session may have arrived during the waits above.
  if (hooks.signedIn()) hooks.maybeShowOnboarding();
  // Read this late so that a forced update learned of meanwhile suppresses the optional prompt.
  if (update && !hooks.forceUpdateRequired()) {
    co_await qtk::delay(kOptionalPromptDelay);
    if (!state->mounted) co_return;
    const OfferedUpdate offered = *update;
    // Capturing `hooks` by reference holds because this coroutine keeps the State alive and awaits
    // the prompt before it ends.
    auto prompting = ignoringFailure([&hooks, offered] { return hooks.promptOptionalUpdate(offered); });
    co_await prompting;
  }
}

}  // namespace quatrima
