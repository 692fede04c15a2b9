// Plain GET downloads from the web host with limits: no redirect is followed, the response must
// begin within a time limit, the body may not pause longer than another, and no more bytes than
// a limit are read, whatever length the server declares.
//
// The transfer itself blocks, so it runs on a worker thread (qtk::runOnWorker); its time limits
// are kept by a watchdog on the event loop, through the scheduler, which cancels the blocked
// transfer when a limit passes.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "toolkit/async/future.h"
#include "toolkit/async/scheduler.h"

typedef struct _GCancellable GCancellable;
typedef struct _GError GError;
typedef struct _GInputStream GInputStream;
typedef struct _SoupSession SoupSession;
typedef struct _SoupMessage SoupMessage;

namespace quatrima::update {

// Cancels a worker's transfer when no sign of progress came within the current limit.
class TransferWatchdog : public std::enable_shared_from_this<TransferWatchdog> {
 public:
  // Loop thread: the limits run on the current scheduler, which must outlive the transfer.
  static std::shared_ptr<TransferWatchdog> create();
  ~TransferWatchdog();
  TransferWatchdog(const TransferWatchdog&) = delete;
  TransferWatchdog& operator=(const TransferWatchdog&) = delete;

  // Any thread. (Re)starts the limit: the transfer is cancelled when `limit` passes before the
  // next arm() or stop().
  void arm(qtk::Duration limit);
  // Any thread. No limit any more.
  void stop();

  // Stops the watchdog when a worker's job ends, however it ends.
  struct StopGuard {
    TransferWatchdog& watchdog;
    ~StopGuard() { watchdog.stop(); }
  };

  GCancellable* cancellable() const { return cancellable_; }
  bool fired() const { return fired_.load(); }

 private:
  explicit TransferWatchdog(qtk::Scheduler& scheduler);
  void rearmOnLoop(qtk::Duration limit);
  void stopOnLoop();

  qtk::Scheduler& scheduler_;
  GCancellable* cancellable_;
  std::atomic<bool> fired_{false};
  // Loop thread only.
  std::optional<qtk::TimerId> timer_;
  bool stopped_ = false;
};

struct HttpGetLimits {
  std::uint64_t maxBytes = 0;
  qtk::Duration responseLimit = std::chrono::duration_cast<qtk::Duration>(std::chrono::seconds(15));
  qtk::Duration pauseLimit = std::chrono::duration_cast<qtk::Duration>(std::chrono::seconds(30));
};

// One GET on the calling worker thread. Throws UpdateError with a fixed text: the status when
// it is not 200 (UpdateHttpException), a declared or received size above the limit, a time-out,
// an unreachable or untrusted server, a body that ends early.
class BoundedHttpGet {
 public:
  // Sends the request and waits for the response to begin. `url` must already be checked.
  // `trustedRootPem` empty: the system's roots.
  BoundedHttpGet(const std::string& url, const std::filesystem::path& trustedRootPem, HttpGetLimits limits,
                 TransferWatchdog& watchdog);
  BoundedHttpGet(const BoundedHttpGet&) = delete;
  BoundedHttpGet& operator=(const BoundedHttpGet&) = delete;

  // The body length the server declared, if it declared one.
  std::optional<std::uint64_t> declaredLength() const { return declared_; }
  std::uint64_t received() const { return received_; }

  // Reads the next piece of the body into `buffer`; 0 at its end (a body shorter or longer than
  // declared fails there).
  std::size_t read(std::span<char> buffer);

 private:
  // Turns a failed libsoup or stream call into the matching UpdateError; frees `error`.
  [[noreturn]] void fail(GError* error) const;

  struct Unref {
    void operator()(void* object) const;
  };
  struct CloseAndUnref {
    void operator()(GInputStream* stream) const;
  };
  struct AbortAndUnref {
    void operator()(SoupSession* session) const;
  };

  std::string url_;
  HttpGetLimits limits_;
  TransferWatchdog& watchdog_;
  // Released in reverse order: the body, the message, then the session.
  std::unique_ptr<SoupSession, AbortAndUnref> session_;
  std::unique_ptr<SoupMessage, Unref> message_;
  std::unique_ptr<GInputStream, CloseAndUnref> body_;
  std::optional<std::uint64_t> declared_;
  std::uint64_t received_ = 0;
};

// The whole body of `url` (at most `maxBytes`), downloaded on a worker. Loop thread.
qtk::Future<std::string> downloadBytes(std::string url, std::filesystem::path trustedRootPem, std::uint64_t maxBytes);
// The same with every limit given.
qtk::Future<std::string> downloadBytes(std::string url, std::filesystem::path trustedRootPem, HttpGetLimits limits);

}  // namespace quatrima::update
