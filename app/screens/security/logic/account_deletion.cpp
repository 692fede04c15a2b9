/*
 * Drives one account deletion from password to verdict. press() filters the input and starts
 * run(), which awaits the command and turns its answer into a state; set() stores that state
 * before reporting it.
 */
#include "app/screens/security/logic/account_deletion.h"

#include <exception>

#include "app/services/e2e/secret_bytes.h"

namespace quatrima::security {

std::string deleteButtonLabel(bool deleting) { return deleting ? "Siliniyor…" : "Hesabımı sil"; }

AccountDeletionFlow::AccountDeletionFlow(DeleteAccount deleteAccount, std::function<void(const DeletionState&)> onChanged)
    : deleteAccount_(std::move(deleteAccount)), onChanged_(std::move(onChanged)) {}

AccountDeletionFlow::~AccountDeletionFlow() { *alive_ = false; }

void AccountDeletionFlow::press(std::string password) {
  if (state_.deleting || state_.deleted) {
    crypto::cleanse(password);
    return;
  }
  if (password.empty()) {
    set({kDeletionEnterPassword, false, false});
    return;
  }
  set({std::nullopt, true, false});
  auto running = run(std::move(password));
  (void)running;
}

qtk::Future<void> AccountDeletionFlow::run(std::string password) {
  // A copy of the shared flag, since the flow itself may be destroyed during the wait and its
  // members must not be read then.
  const std::shared_ptr<bool> alive = alive_;
  std::optional<std::string> verdict;
  try {
    auto answer = deleteAccount_(password);
    // The command must have taken its own copy before it returned the future.
    crypto::cleanse(password);
    verdict = co_await answer;
  } catch (const std::exception& error) {
    crypto::cleanse(password);
    verdict = std::string(error.what());
  }
  if (!*alive) co_return;
  if (!verdict) {
    set({std::nullopt, false, true});
  } else {
    set({*verdict, false, false});
  }
}

void AccountDeletionFlow::set(DeletionState state) {
  state_ = std::move(state);
  if (onChanged_) onChanged_(state_);
}

}  // namespace quatrima::security
