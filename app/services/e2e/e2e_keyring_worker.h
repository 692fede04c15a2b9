// The keyring backup off the event loop: PBKDF2 with 310000 iterations takes long enough to
// stall drawing, so wrapping and unwrapping run on a worker thread. The request is copied to
// the worker and the result comes back on the loop; nothing is shared in between.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/services/e2e/e2e_key.h"
#include "toolkit/async/future.h"

namespace quatrima::e2e {

// The password copy in a request is wiped when the request goes.
struct E2eWrapRequest {
  std::vector<E2eKey> keys;
  std::string password;
  std::string userId;

  E2eWrapRequest(std::vector<E2eKey> keys, std::string password, std::string userId);
  E2eWrapRequest(const E2eWrapRequest&);
  E2eWrapRequest(E2eWrapRequest&&);
  E2eWrapRequest& operator=(const E2eWrapRequest&) = delete;
  E2eWrapRequest& operator=(E2eWrapRequest&&) = delete;
  ~E2eWrapRequest();
};

struct E2eUnwrapRequest {
  std::string backup;
  std::string password;
  std::string userId;

  E2eUnwrapRequest(std::string backup, std::string password, std::string userId);
  E2eUnwrapRequest(const E2eUnwrapRequest&);
  E2eUnwrapRequest(E2eUnwrapRequest&&);
  E2eUnwrapRequest& operator=(const E2eUnwrapRequest&) = delete;
  E2eUnwrapRequest& operator=(E2eUnwrapRequest&&) = delete;
  ~E2eUnwrapRequest();
};

// wrapKeyring on a worker: the new backup text.
qtk::Future<std::string> e2eWrap(E2eWrapRequest request);
// unwrapKeyring on a worker: the restored keys, or nothing when the backup does not open.
qtk::Future<std::optional<std::vector<E2eKey>>> e2eUnwrap(E2eUnwrapRequest request);

}  // namespace quatrima::e2e
