// Plain GET downloads from the web host with limits: no redirect is followed, the response must
// begin within a time limit, the body may not pause longer than another, the whole transfer
// ends at a third, and no more bytes than a limit are read, whatever length the server declares.
//
// The transfer runs on the event loop through libsoup's asynchronous API, so a slow server holds
// no thread. Its time limits are scheduler timers (TransferWatchdog) that cancel it, so they
// follow virtual time in tests like every other timer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/services/update/update_config.h"
#include "toolkit/async/future.h"
#include "toolkit/async/scheduler.h"

typedef struct _GCancellable GCancellable;
typedef struct _GError GError;
typedef struct _GInputStream GInputStream;
typedef struct _SoupSession SoupSession;
typedef struct _SoupMessage SoupMessage;

namespace quatrima::update {

// Cancels a transfer when its whole limit passes, or when no sign of progress came within the
// limit of the current step. Loop thread only; the timers run on the scheduler current at
// construction, which must outlive the watchdog.
class TransferWatchdog {
 public:
  explicit TransferWatchdog(qtk::Duration wholeLimit);
  ~TransferWatchdog();
  TransferWatchdog(const TransferWatchdog&) = delete;
  TransferWatchdog& operator=(const TransferWatchdog&) = delete;

  // (Re)starts the step limit: the transfer is cancelled when `limit` passes before the next
  // arm().
  void arm(qtk::Duration limit);

  GCancellable* cancellable() const { return cancellable_; }
  bool fired() const { return fired_; }

 private:
  void fire();

  qtk::Scheduler& scheduler_;
  GCancellable* cancellable_;
  bool fired_ = false;
  qtk::TimerId whole_;
  std::optional<qtk::TimerId> step_;
};

// A session of its own for one transfer (so no transfer queues behind another's connection),
// trusting only `trustedRootPem` (empty: the system's roots), with no transparent decompression.
// Throws UpdateError when the root cannot be read.
std::shared_ptr<SoupSession> newHttpSession(const std::filesystem::path& trustedRootPem);

struct HttpGetLimits {
  std::uint64_t maxBytes = 0;
  qtk::Duration responseLimit = std::chrono::duration_cast<qtk::Duration>(kResponseStartLimit);
  qtk::Duration pauseLimit = std::chrono::duration_cast<qtk::Duration>(kBodyPauseLimit);
  // The whole transfer, from the request to the last byte: a body that trickles in just fast
  // enough to keep every pause short still ends. Generous for a signed document.
  qtk::Duration wholeLimit = std::chrono::duration_cast<qtk::Duration>(std::chrono::seconds(60));
};

// One GET. Failures are UpdateError with a fixed text: the status when it is not 200
// (UpdateHttpException), a declared or received size above the limit, a time-out, an
// unreachable or untrusted server, a body that ends early.
class BoundedHttpGet : public std::enable_shared_from_this<BoundedHttpGet> {
 public:
  // Sends the request and completes when the response has begun. `url` must already be
  // checked. `trustedRootPem` empty: the system's roots.
  static qtk::Future<std::shared_ptr<BoundedHttpGet>> open(std::string url, std::filesystem::path trustedRootPem,
                                                           HttpGetLimits limits);
  // The same on a session the caller keeps for many transfers (from newHttpSession), so their
  // connections are reused, with `headers` added to the request. Ending this transfer cancels
  // only this transfer, never the session.
  using RequestHeaders = std::vector<std::pair<std::string, std::string>>;
  static qtk::Future<std::shared_ptr<BoundedHttpGet>> openOn(std::shared_ptr<SoupSession> session, std::string url,
                                                             HttpGetLimits limits, RequestHeaders headers);
  // Ends the transfer if it still runs.
  ~BoundedHttpGet();
  BoundedHttpGet(const BoundedHttpGet&) = delete;
  BoundedHttpGet& operator=(const BoundedHttpGet&) = delete;

  // The body length the server declared, if it declared one.
  std::optional<std::uint64_t> declaredLength() const { return declared_; }
  std::uint64_t received() const { return received_; }

  // The next piece of the body, at most `maxPiece` bytes; empty at its end (a body shorter
  // than declared fails there). One read at a time.
  qtk::Future<std::string> read(std::size_t maxPiece);

 private:
  BoundedHttpGet(std::string url, HttpGetLimits limits);
  // Makes a session of its own from `trustedRootPem` unless the get was given one.
  static qtk::Future<std::shared_ptr<BoundedHttpGet>> start(std::shared_ptr<BoundedHttpGet> get,
                                                            std::filesystem::path trustedRootPem);
  static qtk::Future<std::string> readPiece(std::shared_ptr<BoundedHttpGet> get, std::size_t maxPiece);
  // The UpdateError for a failed libsoup or stream call.
  std::exception_ptr failure(const std::exception& error) const;

  std::string url_;
  HttpGetLimits limits_;
  TransferWatchdog watchdog_;
  std::shared_ptr<SoupSession> session_;
  bool sharedSession_ = false;
  RequestHeaders headers_;
  std::shared_ptr<SoupMessage> message_;
  std::shared_ptr<GInputStream> body_;
  std::optional<std::uint64_t> declared_;
  std::uint64_t received_ = 0;
};

// The whole body of `url` (at most `maxBytes`) with the default time limits. Loop thread.
qtk::Future<std::string> downloadBytes(std::string url, std::filesystem::path trustedRootPem, std::uint64_t maxBytes);
// The same with every limit given.
qtk::Future<std::string> downloadBytes(std::string url, std::filesystem::path trustedRootPem, HttpGetLimits limits);

}  // namespace quatrima::update
