#include "app/services/e2e/e2e_keyring_worker.h"

#include <memory>

#include "app/services/e2e/e2e_keyring_backup.h"
#include "app/services/e2e/secret_bytes.h"
#include "toolkit/async/run_on_worker.h"

namespace quatrima::e2e {

// The password is copied, never moved: moving a short string copies its characters out of the
// source's inline buffer and leaves them there, where no later wipe can reach them. Copying and
// then wiping the source clears that buffer (or the source's heap block) for sure.
E2eWrapRequest::E2eWrapRequest(std::vector<E2eKey> keys_, std::string password_, std::string userId_)
    : keys(std::move(keys_)), password(password_), userId(std::move(userId_)) {
  crypto::cleanse(password_);
}
E2eWrapRequest::E2eWrapRequest(const E2eWrapRequest&) = default;
E2eWrapRequest::E2eWrapRequest(E2eWrapRequest&& other)
    : keys(std::move(other.keys)), password(other.password), userId(std::move(other.userId)) {
  crypto::cleanse(other.password);
}
E2eWrapRequest::~E2eWrapRequest() { crypto::cleanse(password); }

E2eUnwrapRequest::E2eUnwrapRequest(std::string backup_, std::string password_, std::string userId_)
    : backup(std::move(backup_)), password(password_), userId(std::move(userId_)) {
  crypto::cleanse(password_);
}
E2eUnwrapRequest::E2eUnwrapRequest(const E2eUnwrapRequest&) = default;
E2eUnwrapRequest::E2eUnwrapRequest(E2eUnwrapRequest&& other)
    : backup(std::move(other.backup)), password(other.password), userId(std::move(other.userId)) {
  crypto::cleanse(other.password);
}
E2eUnwrapRequest::~E2eUnwrapRequest() { crypto::cleanse(password); }

qtk::Future<std::string> e2eWrap(E2eWrapRequest request) {
  // One shared copy travels to the worker; whichever side lets go last wipes the password.
  auto shared = std::make_shared<const E2eWrapRequest>(std::move(request));
  return qtk::runOnWorker<std::string>(
      [shared] { return wrapKeyring(shared->keys, shared->password, shared->userId); });
}

qtk::Future<std::optional<std::vector<E2eKey>>> e2eUnwrap(E2eUnwrapRequest request) {
  auto shared = std::make_shared<const E2eUnwrapRequest>(std::move(request));
  return qtk::runOnWorker<std::optional<std::vector<E2eKey>>>(
      [shared] { return unwrapKeyring(shared->backup, shared->password, shared->userId); });
}

}  // namespace quatrima::e2e
