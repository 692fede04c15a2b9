// The account deletion dialog's flow: the password check before anything is sent, one request
// at a time, the client's verdict shown under the field, and the held password wiped after use.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/async/future.h"

namespace quatrima::security {

inline constexpr const char* kDeletionEnterPassword = "Şifreni gir.";

// The deletion dialog's state: editing (with an error or none), deleting, or done.
struct DeletionState {
  std::optional<std::string> error;
  bool deleting = false;
  bool deleted = false;

  bool operator==(const DeletionState&) const = default;
};

// "Hesabımı sil", or "Siliniyor…" while the request runs.
std::string deleteButtonLabel(bool deleting);

// Runs the presses of "Hesabımı sil" against `deleteAccount` (the client's command: none when
// the account was deleted, else the Turkish reason). `onChanged` hears every change of state;
// it is not called once the flow is gone.
class AccountDeletionFlow {
 public:
  using DeleteAccount = std::function<qtk::Future<std::optional<std::string>>(const std::string& password)>;

  AccountDeletionFlow(DeleteAccount deleteAccount, std::function<void(const DeletionState&)> onChanged);
  ~AccountDeletionFlow();
  AccountDeletionFlow(const AccountDeletionFlow&) = delete;
  AccountDeletionFlow& operator=(const AccountDeletionFlow&) = delete;

  // The password exactly as typed (spaces too). Empty: the error "Şifreni gir." and nothing is
  // sent. Ignored while a request runs. The flow's copy of the password is wiped once the
  // command has it.
  void press(std::string password);

  const DeletionState& state() const { return state_; }

 private:
  qtk::Future<void> run(std::string password);
  void set(DeletionState state);

  DeleteAccount deleteAccount_;
  std::function<void(const DeletionState&)> onChanged_;
  DeletionState state_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quatrima::security
