/*
 * Runs the optional-update prompt and the required-update search and installation, and derives the
 * required-update card from a set of facts. Both flows are coroutines over functions the caller
 * supplies. Each shares a flag with its running coroutine, which reads the flag after a wait
 * before using the object again. A failed installation becomes text, in a snack or in the flow's
 * message. In the required flow the search listener and the installation write the same message,
 * so the later one shows.
 */
#include "app/shell/update_flows.h"

namespace quatrima {

std::string update_prompt_text::promptTitle(const std::string& version) { return "QUATRIMA " + version + " hazır"; }

namespace {

// `failure` must not be null, as std::rethrow_exception requires; both callers test it first.
// Rethrowing is how the stored exception's type is reached.
std::string failureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
  }
  return "Bilinmeyen hata";
}

constexpr const char* kRefreshIcon = "view-refresh-symbolic";
constexpr const char* kDownloadIcon = "folder-download-symbolic";

}  // namespace

OptionalUpdatePrompt::OptionalUpdatePrompt(OptionalUpdateHooks hooks) : hooks_(std::move(hooks)) {}

OptionalUpdatePrompt::~OptionalUpdatePrompt() { unmount(); }

qtk::Future<void> OptionalUpdatePrompt::prompt(update::AppUpdateInfo update) {
  // A refused prompt returns a completed future, so the caller can wait on the result either way.
  if (!*mounted_ || *open_ || hooks_.forceUpdateRequired()) return qtk::Future<void>::ready();
  return run(&hooks_, mounted_, open_, std::move(update));
}

// Static, with the flags as shared copies in the coroutine frame, because the object may be
// destroyed while the dialog is up. `hooks` points into that object, so after a wait it is used
// only once `mounted` reads true. `update` is the coroutine's own copy and stays valid for both
// hooks.
qtk::Future<void> OptionalUpdatePrompt::run(OptionalUpdateHooks* hooks, std::shared_ptr<bool> mounted,
                                            std::shared_ptr<bool> open, update::AppUpdateInfo update) {
  *open = true;
  bool accepted = false;
  try {
    auto asking = hooks->ask(update);
    accepted = co_await asking;
  } catch (...) {
    // A dialog that failed ends the prompt silently.
  }
  *open = false;
  // A dialog that threw left `accepted` false and ends here like a refusal.
  if (!accepted || !*mounted) co_return;
  std::exception_ptr failure;
  try {
    auto installing = hooks->install(update);
    co_await installing;
  } catch (...) {
    // Held until the mounted check has passed, since showing it needs the hooks.
    failure = std::current_exception();
  }
  if (!*mounted) co_return;
  if (failure) {
    hooks->showSnack(update_prompt_text::kFailedPrefix + failureText(failure), kUpdateStartedSnackTime);
  } else {
    hooks->showSnack(update_prompt_text::kStarted, kUpdateStartedSnackTime);
  }
}

RequiredUpdateFlow::RequiredUpdateFlow(std::shared_ptr<update::RequiredUpdateSearch> search, Installer install)
    : search_(std::move(search)), install_(std::move(install)) {
  // The search's own message (why no package is offered, or its failure) is what the screen
  // says until an installation speaks.
  searchListener_ = search_->listen([this] {
    // An empty search message is copied too and so removes an installation's earlier text.
    message_ = search_->message();
    notifyListeners();
  });
}

RequiredUpdateFlow::~RequiredUpdateFlow() {
  *alive_ = false;
}

void RequiredUpdateFlow::onForcedUpdateNotification() {
  // A search started now would overwrite the installation's message through the listener.
  if (installing_) return;
  search_->searchIfDue();
}

qtk::Future<void> RequiredUpdateFlow::retry() {
  if (installing_) return qtk::Future<void>::ready();
  return search_->search();
}

qtk::Future<void> RequiredUpdateFlow::install() {
  if (!search_->update() || installing_ || search_->loading()) return qtk::Future<void>::ready();
  // The package is copied into the coroutine, so a later search that changes its result does not
  // affect the one being installed.
  return runInstall(this, alive_, *search_->update());
}

qtk::Future<void> RequiredUpdateFlow::runInstall(RequiredUpdateFlow* self, std::shared_ptr<bool> alive,
                                                 update::AppUpdateInfo info) {
  // Set before the installer is called: a second press then finds `installing_` true, and
  // listeners see the old message gone.
  self->installing_ = true;
  self->message_.clear();
  self->notifyListeners();
  std::exception_ptr failure;
  try {
    auto installing = self->install_(info);
    co_await installing;
  } catch (...) {
    failure = std::current_exception();
  }
  // `self` may dangle after the wait; only the shared `alive` can be read until this test passes.
  if (!*alive) co_return;
  self->message_ = failure ? failureText(failure) : std::string(update_prompt_text::kInstallerStarted);
  self->installing_ = false;
  self->notifyListeners();
}

RequiredUpdateCard requiredUpdateCard(const RequiredUpdateFacts& facts) {
  RequiredUpdateCard card;
  // The minimum version wins over the latest: with no minimum and latest "2.1.0" the line names
  // 2.1.0, and with neither it names no version.
  const std::string& version = facts.minimumVersion.empty() ? facts.latestVersion : facts.minimumVersion;
  card.versionLine = version.empty() ? "Devam etmek için QUATRIMA güncellenmelidir."
                                     : "Devam etmek için QUATRIMA " + version + " veya daha yeni bir sürüm gereklidir.";
  card.serverMessage = facts.serverMessage;
  card.flowMessage = facts.flowMessage;
  card.progress = facts.loading || facts.installing;
  // Loading is tested before installing, so it decides the label when both are set. In both busy
  // states `action` stays None.
  if (facts.loading) {
    card.buttonLabel = "Paket denetleniyor…";
    card.buttonIcon = facts.hasUpdate ? kDownloadIcon : kRefreshIcon;
  } else if (facts.installing) {
    card.buttonLabel = "Güncelleme hazırlanıyor…";
    card.buttonIcon = kDownloadIcon;
  } else if (!facts.hasUpdate) {
    card.buttonLabel = "Yeniden Dene";
    card.buttonIcon = kRefreshIcon;
    card.action = RequiredUpdateCard::Action::Retry;
  } else {
    card.buttonLabel = "Şimdi Güncelle";
    card.buttonIcon = kDownloadIcon;
    card.action = RequiredUpdateCard::Action::Install;
  }
  return card;
}

}  // namespace quatrima
