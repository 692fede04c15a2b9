/*
 * Fetches an address over libsoup in awaited pieces and ends the transfer once a size or time
 * limit is crossed. Both ways of opening a get meet in start(), which sends the request, checks
 * the status and the declared length, and leaves a body stream for read() to pull from until it
 * yields an empty string. The sending and the reads share the watchdog's cancellable, so a timer
 * that fires shows up as a failed await, which failure() turns into the time-out error.
 * downloadBytes() drives the whole sequence and gathers the body in memory.
 */
#include "app/services/update/update_http.h"

#include <libsoup/soup.h>

#include "app/services/update/update_errors.h"
#include "toolkit/async/gio_call.h"

namespace quatrima::update {
namespace {

// An upper bound for one read, not a fixed chunk: a body of 40,000 bytes takes at least three
// reads (16,384 + 16,384 + 7,232) and then the empty one that marks its end.
constexpr std::size_t kBodyPiece = 16384;

std::shared_ptr<GBytes> adoptBytes(GBytes* bytes) {
  // A shared_ptr runs a custom deleter even for a null pointer, so the null of a failed call
  // becomes a truly empty pointer instead.
  if (bytes == nullptr) return nullptr;
  return std::shared_ptr<GBytes>(bytes, g_bytes_unref);
}

}  // namespace

// ---- Watchdog ---------------------------------------------------------------------------------

TransferWatchdog::TransferWatchdog(qtk::Duration wholeLimit)
    : scheduler_(qtk::Scheduler::current()),
      cancellable_(g_cancellable_new()),
      whole_(scheduler_.schedule(wholeLimit, [this] { fire(); })) {}

TransferWatchdog::~TransferWatchdog() {
  // Both timer callbacks capture `this`, so they must be cancelled before the object goes.
  scheduler_.cancel(whole_);
  if (step_) scheduler_.cancel(*step_);
  g_object_unref(cancellable_);
}

void TransferWatchdog::arm(qtk::Duration limit) {
  // Replaces the pending step limit rather than adding to it: arm(10 s) at 0 s and again at 4 s
  // leaves one deadline, at 14 s. The whole limit keeps running untouched.
  if (step_) scheduler_.cancel(*step_);
  step_ = scheduler_.schedule(limit, [this] {
    // This timer has run, so its id is forgotten; a later arm() or the destructor must not cancel
    // a spent one.
    step_.reset();
    fire();
  });
}

void TransferWatchdog::fire() {
  // Set before cancelling, so whatever resumes from the cancelled call already finds fired() true
  // and reports a time-out.
  fired_ = true;
  g_cancellable_cancel(cancellable_);
}

// ---- A session -------------------------------------------------------------------------------

std::shared_ptr<SoupSession> newHttpSession(const std::filesystem::path& trustedRootPem) {
  std::shared_ptr<SoupSession> session;
  if (trustedRootPem.empty()) {
    session = qtk::adoptGObject(soup_session_new());
  } else {
    GError* error = nullptr;
    GTlsDatabase* database = g_tls_file_database_new(trustedRootPem.c_str(), &error);
    if (database == nullptr) {
      // The message belongs to the GError, so it is copied before the error is freed.
      const std::string detail = error->message;
      g_error_free(error);
      throw UpdateError(update_text::kUnreachablePrefix + detail);
    }
    session = qtk::adoptGObject(soup_session_new_with_options("tls-database", database, nullptr));
    // The session holds its own reference to the database by now; this releases the local one.
    g_object_unref(database);
  }
  // The body is counted and checked exactly as it travels: no transparent decompression, which
  // would change its length and let a small response grow without bound.
  soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
  return session;
}

// ---- One GET ----------------------------------------------------------------------------------

BoundedHttpGet::BoundedHttpGet(std::string url, HttpGetLimits limits)
    : url_(std::move(url)), limits_(limits), watchdog_(limits.wholeLimit) {}

BoundedHttpGet::~BoundedHttpGet() {
  // Runs while the watchdog member still owns the cancellable. A private session is aborted too,
  // but a shared one may be carrying other transfers. `session_` is still null when making the
  // session threw.
  g_cancellable_cancel(watchdog_.cancellable());
  if (session_ && !sharedSession_) soup_session_abort(session_.get());
}

qtk::Future<std::shared_ptr<BoundedHttpGet>> BoundedHttpGet::open(std::string url,
                                                                  std::filesystem::path trustedRootPem,
                                                                  HttpGetLimits limits) {
  // The constructor starts the whole-transfer timer, so making the session already counts towards
  // that limit.
  std::shared_ptr<BoundedHttpGet> get(new BoundedHttpGet(std::move(url), limits));
  return start(std::move(get), std::move(trustedRootPem));
}

qtk::Future<std::shared_ptr<BoundedHttpGet>> BoundedHttpGet::openOn(std::shared_ptr<SoupSession> session,
                                                                    std::string url, HttpGetLimits limits,
                                                                    RequestHeaders headers) {
  std::shared_ptr<BoundedHttpGet> get(new BoundedHttpGet(std::move(url), limits));
  // Set before start(), which makes a session only when there is none; the empty root path passed
  // below is therefore not used.
  get->session_ = std::move(session);
  get->sharedSession_ = true;
  get->headers_ = std::move(headers);
  return start(std::move(get), {});
}

qtk::Future<std::shared_ptr<BoundedHttpGet>> BoundedHttpGet::start(std::shared_ptr<BoundedHttpGet> get,
                                                                   std::filesystem::path trustedRootPem) {
  // The coroutine owns `get` by value, so the object outlives the await even if the caller lets go
  // of everything.
  if (!get->session_) get->session_ = newHttpSession(trustedRootPem);

  get->message_ = qtk::adoptGObject(soup_message_new(SOUP_METHOD_GET, get->url_.c_str()));
  if (!get->message_) throw UpdateError(update_text::kUntrustedAddress);
  // A 302 therefore arrives as the final answer and fails the check for 200 below.
  soup_message_add_flags(get->message_.get(), SOUP_MESSAGE_NO_REDIRECT);
  SoupMessageHeaders* requestHeaders = soup_message_get_request_headers(get->message_.get());
  for (const auto& [name, value] : get->headers_) soup_message_headers_replace(requestHeaders, name.c_str(), value.c_str());

  // Covers connecting and waiting for the response headers, until the pause limit replaces it
  // below.
  get->watchdog_.arm(get->limits_.responseLimit);
  auto sending = qtk::gioCall<std::shared_ptr<GInputStream>>(
      [&](GAsyncReadyCallback done, gpointer data) {
        soup_session_send_async(get->session_.get(), get->message_.get(), G_PRIORITY_DEFAULT,
                                get->watchdog_.cancellable(), done, data);
      },
      [](GObject* source, GAsyncResult* result, GError** error) {
        return qtk::adoptGObject(soup_session_send_finish(SOUP_SESSION(source), result, error));
      });
  try {
    get->body_ = co_await sending;
  } catch (const qtk::GioError& error) {
    std::rethrow_exception(get->failure(error));
  }

  const int status = static_cast<int>(soup_message_get_status(get->message_.get()));
  if (status != SOUP_STATUS_OK) throw UpdateHttpException(get->url_, status);
  SoupMessageHeaders* headers = soup_message_get_response_headers(get->message_.get());
  // A chunked response declares no length: `declared_` stays empty, and only the count of received
  // bytes enforces the size limit.
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
    get->declared_ = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
    if (*get->declared_ > get->limits_.maxBytes) throw UpdateError(update_text::kTooLarge);
  }
  // From here the step limit measures the gap between pieces. It also runs between reads, so time
  // the caller spends on a piece counts against it.
  get->watchdog_.arm(get->limits_.pauseLimit);
  co_return get;
}

qtk::Future<std::string> BoundedHttpGet::read(std::size_t maxPiece) { return readPiece(shared_from_this(), maxPiece); }

qtk::Future<std::string> BoundedHttpGet::readPiece(std::shared_ptr<BoundedHttpGet> get, std::size_t maxPiece) {
  auto reading = qtk::gioCall<std::shared_ptr<GBytes>>(
      [&](GAsyncReadyCallback done, gpointer data) {
        g_input_stream_read_bytes_async(get->body_.get(), maxPiece, G_PRIORITY_DEFAULT, get->watchdog_.cancellable(),
                                        done, data);
      },
      [](GObject* source, GAsyncResult* result, GError** error) {
        return adoptBytes(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, error));
      });
  std::shared_ptr<GBytes> bytes;
  try {
    bytes = co_await reading;
  } catch (const qtk::GioError& error) {
    std::rethrow_exception(get->failure(error));
  }
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  get->received_ += size;
  // With a limit of 100, pieces of 60 and 40 bytes pass; one more byte makes 101 and throws, and
  // that piece is not handed out.
  if (get->received_ > get->limits_.maxBytes) throw UpdateError(update_text::kTooLarge);
  // Zero bytes means the end of the stream: 900 received of 1,000 declared fails here, while an
  // undeclared length accepts the end as it comes.
  if (size == 0 && get->declared_ && get->received_ != *get->declared_) throw UpdateError(update_text::kIncomplete);
  if (size > 0) get->watchdog_.arm(get->limits_.pauseLimit);
  co_return std::string(data, size);
}

std::exception_ptr BoundedHttpGet::failure(const std::exception& error) const {
  // Asked first, because a cancel by the watchdog arrives as an ordinary GIO error and would
  // otherwise read as an unreachable server.
  if (watchdog_.fired()) return std::make_exception_ptr(UpdateError(update_text::kTimedOut));
  const auto* gio = dynamic_cast<const qtk::GioError*>(&error);
  if (gio != nullptr && gio->matches(G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT)) {
    return std::make_exception_ptr(UpdateError(update_text::kIncomplete));
  }
  return std::make_exception_ptr(UpdateError(update_text::kUnreachablePrefix + std::string(error.what())));
}

// ---- Whole bodies -----------------------------------------------------------------------------

qtk::Future<std::string> downloadBytes(std::string url, std::filesystem::path trustedRootPem, std::uint64_t maxBytes) {
  // Only the size is named, so the three time limits keep their defaults from HttpGetLimits.
  return downloadBytes(std::move(url), std::move(trustedRootPem), HttpGetLimits{.maxBytes = maxBytes});
}

qtk::Future<std::string> downloadBytes(std::string url, std::filesystem::path trustedRootPem, HttpGetLimits limits) {
  auto opening = BoundedHttpGet::open(std::move(url), std::move(trustedRootPem), limits);
  const std::shared_ptr<BoundedHttpGet> get = co_await opening;
  std::string body;
  while (true) {
    auto reading = get->read(kBodyPiece);
    const std::string piece = co_await reading;
    // The only normal way out. A broken limit or a short body throws from read(), and the partial
    // body is dropped with this frame.
    if (piece.empty()) break;
    body += piece;
  }
  co_return body;
}

}  // namespace quatrima::update
