#include "app/services/update/update_http.h"

#include <libsoup/soup.h>

#include <array>

#include "app/services/update/update_errors.h"
#include "toolkit/async/run_on_worker.h"

namespace quatrima::update {

// ---- Watchdog ---------------------------------------------------------------------------------

std::shared_ptr<TransferWatchdog> TransferWatchdog::create() {
  return std::shared_ptr<TransferWatchdog>(new TransferWatchdog(qtk::Scheduler::current()));
}

TransferWatchdog::TransferWatchdog(qtk::Scheduler& scheduler)
    : scheduler_(scheduler), cancellable_(g_cancellable_new()) {}

// May run on the worker thread: touches nothing of the loop. Every timer it armed holds only a
// weak reference, and stop() has cancelled the last one.
TransferWatchdog::~TransferWatchdog() { g_object_unref(cancellable_); }

void TransferWatchdog::arm(qtk::Duration limit) {
  scheduler_.post([self = shared_from_this(), limit] { self->rearmOnLoop(limit); });
}

void TransferWatchdog::stop() {
  scheduler_.post([self = shared_from_this()] { self->stopOnLoop(); });
}

void TransferWatchdog::rearmOnLoop(qtk::Duration limit) {
  if (stopped_) return;
  if (timer_) scheduler_.cancel(*timer_);
  timer_ = scheduler_.schedule(limit, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->timer_.reset();
    self->fired_ = true;
    g_cancellable_cancel(self->cancellable_);
  });
}

void TransferWatchdog::stopOnLoop() {
  stopped_ = true;
  if (timer_) scheduler_.cancel(*timer_);
  timer_.reset();
}

// ---- One GET ----------------------------------------------------------------------------------

void BoundedHttpGet::Unref::operator()(void* object) const { g_object_unref(object); }

void BoundedHttpGet::CloseAndUnref::operator()(GInputStream* stream) const {
  g_input_stream_close(stream, nullptr, nullptr);
  g_object_unref(stream);
}

void BoundedHttpGet::AbortAndUnref::operator()(SoupSession* session) const {
  soup_session_abort(session);
  g_object_unref(session);
}

BoundedHttpGet::BoundedHttpGet(const std::string& url, const std::filesystem::path& trustedRootPem,
                               HttpGetLimits limits, TransferWatchdog& watchdog)
    : url_(url), limits_(limits), watchdog_(watchdog) {
  GError* error = nullptr;
  if (trustedRootPem.empty()) {
    session_.reset(soup_session_new());
  } else {
    GTlsDatabase* database = g_tls_file_database_new(trustedRootPem.c_str(), &error);
    if (database == nullptr) fail(error);
    session_.reset(soup_session_new_with_options("tls-database", database, nullptr));
    g_object_unref(database);
  }
  // The body is counted and checked exactly as it travels: no transparent decompression, which
  // would change its length and let a small response grow without bound.
  soup_session_remove_feature_by_type(session_.get(), SOUP_TYPE_CONTENT_DECODER);

  message_.reset(soup_message_new(SOUP_METHOD_GET, url.c_str()));
  if (!message_) throw UpdateError(update_text::kUntrustedAddress);
  soup_message_add_flags(message_.get(), SOUP_MESSAGE_NO_REDIRECT);

  watchdog_.arm(limits_.responseLimit);
  body_.reset(soup_session_send(session_.get(), message_.get(), watchdog_.cancellable(), &error));
  if (!body_) fail(error);

  const int status = static_cast<int>(soup_message_get_status(message_.get()));
  if (status != SOUP_STATUS_OK) throw UpdateHttpException(url_, status);
  SoupMessageHeaders* headers = soup_message_get_response_headers(message_.get());
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
    declared_ = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
    if (*declared_ > limits_.maxBytes) throw UpdateError(update_text::kTooLarge);
  }
  watchdog_.arm(limits_.pauseLimit);
}

std::size_t BoundedHttpGet::read(std::span<char> buffer) {
  GError* error = nullptr;
  const gssize count = g_input_stream_read(body_.get(), buffer.data(), buffer.size(), watchdog_.cancellable(), &error);
  if (count < 0) fail(error);
  received_ += static_cast<std::uint64_t>(count);
  if (received_ > limits_.maxBytes) throw UpdateError(update_text::kTooLarge);
  if (count == 0 && declared_ && received_ != *declared_) throw UpdateError(update_text::kIncomplete);
  if (count > 0) watchdog_.arm(limits_.pauseLimit);
  return static_cast<std::size_t>(count);
}

void BoundedHttpGet::fail(GError* error) const {
  const bool timedOut = watchdog_.fired();
  const bool endedEarly = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT);
  const std::string detail = error != nullptr ? error->message : "?";
  if (error != nullptr) g_error_free(error);
  if (timedOut) throw UpdateError(update_text::kTimedOut);
  if (endedEarly) throw UpdateError(update_text::kIncomplete);
  throw UpdateError(update_text::kUnreachablePrefix + detail);
}

// ---- Whole bodies -----------------------------------------------------------------------------

qtk::Future<std::string> downloadBytes(std::string url, std::filesystem::path trustedRootPem, std::uint64_t maxBytes) {
  return downloadBytes(std::move(url), std::move(trustedRootPem), HttpGetLimits{.maxBytes = maxBytes});
}

qtk::Future<std::string> downloadBytes(std::string url, std::filesystem::path trustedRootPem, HttpGetLimits limits) {
  auto watchdog = TransferWatchdog::create();
  auto job = qtk::runOnWorker([url, trustedRootPem, limits, watchdog]() -> std::string {
    const TransferWatchdog::StopGuard stopAtEnd{*watchdog};
    BoundedHttpGet get(url, trustedRootPem, limits, *watchdog);
    std::string body;
    std::array<char, 16384> buffer{};
    while (const std::size_t count = get.read(buffer)) body.append(buffer.data(), count);
    return body;
  });
  return job;
}

}  // namespace quatrima::update
