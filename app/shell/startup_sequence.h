// The start-up splash sequence of a normal (not tray) start: start the connection, look for an
// update within a time limit, wait briefly for a resumed session, keep the splash up for a
// minimum time, then turn the splash into the main window and follow up with onboarding and
// the optional-update prompt. Everything it touches is a hook, so the sequence runs on virtual
// time in tests; all waits go through qtk::Scheduler::current().
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/services/update/app_update_info.h"
#include "toolkit/async/future.h"

namespace quatrima {

// An update the start-up check found: verified and newer than the running version.
struct OfferedUpdate {
  std::string version;
  std::string notes;
  // The verified release, for the installation the prompt may start.
  update::AppUpdateInfo info;
};

namespace startup_text {
inline constexpr const char* kPreparing = "Uygulama hazırlanıyor…";
inline constexpr const char* kCheckingUpdates = "Güncellemeler denetleniyor…";
inline constexpr const char* kPreparingConnection = "Bağlantı hazırlanıyor…";
// "Yeni sürüm hazır (" + version + ")…"
std::string updateReady(const std::string& version);
}  // namespace startup_text

struct StartupHooks {
  // Starts the client's connection without waiting for it.
  std::function<qtk::Future<void>()> ensureClientConnected;
  // The update check; nothing when there is no newer verified version. May fail.
  std::function<qtk::Future<std::optional<OfferedUpdate>>()> checkForUpdate;
  // A connection attempt is running (the client's connect has not completed yet).
  std::function<bool()> connectionAttemptRunning;
  std::function<bool()> signedIn;
  std::function<bool()> forceUpdateRequired;
  // The splash's status line.
  std::function<void(const std::string&)> setStatus;
  std::function<qtk::Future<void>()> prepareMainWindowTransition;
  // The router replaces the splash.
  std::function<void()> endSplash;
  // Completes after the next frame has been drawn.
  std::function<qtk::Future<void>()> nextFrame;
  std::function<qtk::Future<void>()> openMainWindowAfterSplash;
  // Started without waiting when a user is signed in once the main window is open.
  std::function<void()> maybeShowOnboarding;
  std::function<qtk::Future<void>(const OfferedUpdate&)> promptOptionalUpdate;
};

class StartupSequence {
 public:
  static constexpr std::chrono::milliseconds kUpdateCheckLimit{2400};
  static constexpr std::chrono::milliseconds kSessionWait{900};
  static constexpr std::chrono::milliseconds kSessionPollStep{60};
  static constexpr std::chrono::milliseconds kMinimumSplash{1500};
  static constexpr std::chrono::milliseconds kOptionalPromptDelay{260};

  explicit StartupSequence(StartupHooks hooks);
  // Unmounts: the running sequence ends quietly at its next step.
  ~StartupSequence();
  StartupSequence(const StartupSequence&) = delete;
  StartupSequence& operator=(const StartupSequence&) = delete;

  // Runs the sequence once; later calls return the first run's future.
  qtk::Future<void> run();
  void unmount();

 private:
  struct State;
  static qtk::Future<void> runSequence(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
  std::optional<qtk::Future<void>> running_;
};

}  // namespace quatrima
