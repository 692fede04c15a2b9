// Keeps the ICE server list fresh enough to build a connection with: the server says when its
// list expires, and a connection built within a minute of that (or with no expiry known) asks
// for a new one first. Every connection of the app waits here before it is created.
#pragma once

#include <cstdint>
#include <optional>

#include "toolkit/async/future.h"

namespace quatrima {

class ClientContext;

class IceServerFreshness {
 public:
  // A list is refreshed when it expires within this margin.
  static constexpr std::int64_t kMarginMs = 60'000;
  // How long a refresh may take before the connection waiting for it fails.
  static constexpr qtk::Duration kRefreshLimit = std::chrono::seconds(15);

  explicit IceServerFreshness(ClientContext& context) : context_(context) {}

  // "welcome": the list it carries has no known expiry.
  void reset() { expiresAt_ = 0; }
  // "iceServers" arrived with its expiry (0: none given); the waiting refresh completes.
  void refreshed(std::int64_t expiresAt);
  // Epoch milliseconds; 0 when none was given.
  std::int64_t expiresAt() const { return expiresAt_; }

  // Completes at once while the server offers no refreshes or the list is fresh; otherwise sends
  // "refreshIceServers" (once, however many callers wait) and fails with qtk::TimeoutError when
  // no list arrives within kRefreshLimit.
  qtk::Future<void> ensureFresh();

 private:
  qtk::Future<void> awaitRefresh(qtk::Completer<void> waiter, std::uint64_t serial);

  ClientContext& context_;
  std::optional<qtk::Completer<void>> waiter_;
  std::uint64_t waiterSerial_ = 0;
  std::int64_t expiresAt_ = 0;
};

}  // namespace quatrima
