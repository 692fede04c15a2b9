/*
 * Runs the exchanges with the chat-file store as coroutines over libsoup. The upload and the
 * access request share one path: `sessionFor` and `messageFor` build the request, `send` waits for
 * the answer's headers, `readAnswer` collects the body, and then the status and the fields decide
 * success. A download goes through `BoundedHttpGet` instead and is written piece by piece on a
 * file worker. The first two arm a watchdog before they wait, and its cancellable is what ends a
 * stalled call. Transfer failures are turned into StateErrors that carry a text for the user.
 */
#include "app/services/client/files/stored_file_http.h"

#include <libsoup/soup.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/models/json_read.h"
#include "app/models/state_error.h"
#include "app/services/update/update_errors.h"
#include "app/services/update/update_http.h"
#include "toolkit/async/gio_call.h"
#include "toolkit/async/run_on_worker.h"

namespace quatrima {
namespace {

namespace text = stored_file_text;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::size_t kMaxAnswerBytes = 65'536;
// Also bounds how much of a download is asked for, and so waits in memory, before it is written.
constexpr std::size_t kBodyPiece = 65'536;
constexpr qtk::Duration kAnswerLimit = 15s;
constexpr qtk::Duration kDownloadPauseLimit = 30s;
// An upload that sends nothing and gets no answer for this long is given up.
constexpr qtk::Duration kUploadPauseLimit = 60s;
// Generous bounds for whole transfers of up to 2 GiB on a slow line; the pause limits are what
// end a stalled one.
constexpr qtk::Duration kWholeTransferLimit = 24h;
constexpr qtk::Duration kProgressEvery = 200ms;
constexpr const char* kSessionHeader = "x-quatrima-session-token";

// Takes over the caller's reference and drops it with the last copy. Null, which a failed read
// gives, becomes an empty pointer with no deleter.
std::shared_ptr<GBytes> adoptBytes(GBytes* bytes) {
  if (bytes == nullptr) return nullptr;
  return std::shared_ptr<GBytes>(bytes, g_bytes_unref);
}

}  // namespace

// Works byte by byte, so a character outside ASCII becomes one escape per UTF-8 byte: "ş b+c"
// gives "%C5%9F+b%2Bc". The bytes must be unsigned, since c >> 4 is used as an index into kHex.
std::string formEncoded(const std::string& value) {
  std::string out;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '*') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace {

// Gives a failure to set up the session, such as one caused by the root certificate file, the same
// StateError form as a failed connection.
std::shared_ptr<SoupSession> sessionFor(const std::filesystem::path& trustedRootPem) {
  try {
    return update::newHttpSession(trustedRootPem);
  } catch (const std::exception& error) {
    throw StateError(text::kUnreachablePrefix + std::string(error.what()));
  }
}

std::shared_ptr<SoupMessage> messageFor(const char* method, const std::string& address, const std::string& token) {
  auto message = qtk::adoptGObject(soup_message_new(method, address.c_str()));
  // libsoup returns null for an address it cannot parse.
  if (!message) throw StateError(text::kInvalidFile);
  // A 3xx answer comes back as it is and fails the callers' status checks, and the session token
  // goes to no address but the given one.
  soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
  if (!token.empty()) soup_message_headers_replace(soup_message_get_request_headers(message.get()), kSessionHeader, token.c_str());
  return message;
}

// The error of a failed libsoup or stream call as the user reads it.
StateError transferError(const std::exception& error, const update::TransferWatchdog& watchdog) {
  // Checked first because a timeout and the user's cancel both end the call through the same
  // cancellable; the error alone would not tell them apart.
  if (watchdog.fired()) return StateError(text::kTimedOut);
  return StateError(text::kUnreachablePrefix + std::string(error.what()));
}

// Completes once the answer's headers are in, so the message's status can be read from then on
// while the body is still to come. An HTTP error status is no failure here; the callers check it.
qtk::Future<std::shared_ptr<GInputStream>> send(std::shared_ptr<SoupSession> session, std::shared_ptr<SoupMessage> message,
                                                update::TransferWatchdog& watchdog) {
  auto sending = qtk::gioCall<std::shared_ptr<GInputStream>>(
      [&](GAsyncReadyCallback done, gpointer data) {
        soup_session_send_async(session.get(), message.get(), G_PRIORITY_DEFAULT, watchdog.cancellable(), done, data);
      },
      [](GObject* source, GAsyncResult* result, GError** error) {
        return qtk::adoptGObject(soup_session_send_finish(SOUP_SESSION(source), result, error));
      });
  try {
    std::shared_ptr<GInputStream> body = co_await sending;
    co_return body;
  } catch (const qtk::GioError& error) {
    throw transferError(error, watchdog);
  }
}

qtk::Future<std::shared_ptr<GBytes>> readPiece(std::shared_ptr<GInputStream> body, update::TransferWatchdog& watchdog) {
  auto reading = qtk::gioCall<std::shared_ptr<GBytes>>(
      [&](GAsyncReadyCallback done, gpointer data) {
        g_input_stream_read_bytes_async(body.get(), kBodyPiece, G_PRIORITY_DEFAULT, watchdog.cancellable(), done, data);
      },
      [](GObject* source, GAsyncResult* result, GError** error) {
        return adoptBytes(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, error));
      });
  try {
    std::shared_ptr<GBytes> bytes = co_await reading;
    co_return bytes;
  } catch (const qtk::GioError& error) {
    throw transferError(error, watchdog);
  }
}

// The answer's body (at most 64 KiB, each pause at most `pause`) as a JSON object.
qtk::Future<json> readAnswer(std::shared_ptr<GInputStream> body, update::TransferWatchdog& watchdog, qtk::Duration pause) {
  std::string collected;
  while (true) {
    // Armed again for each piece, so `pause` limits one silence and not the whole answer.
    watchdog.arm(pause);
    auto reading = readPiece(body, watchdog);
    const std::shared_ptr<GBytes> bytes = co_await reading;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    // An empty piece is the end of the stream; a failed read has thrown before this.
    if (size == 0) break;
    collected.append(data, size);
    // Checked after the append, so at most two pieces (131,072 bytes) are held before an endless
    // answer is refused. A body of exactly 65,536 bytes still passes.
    if (collected.size() > kMaxAnswerBytes) throw StateError(text::kInvalidAnswer);
  }
  std::optional<json> value = json_read::parseDepthLimited(collected);
  // Callers look up keys in the result without checking its type, so an array or a bare value is
  // refused here.
  if (!value || !value->is_object()) throw StateError(text::kInvalidAnswer);
  co_return std::move(*value);
}

int statusOf(const std::shared_ptr<SoupMessage>& message) { return static_cast<int>(soup_message_get_status(message.get())); }

// An upload in flight; the progress signal and the cancel hook reach it through this.
struct Upload {
  std::shared_ptr<SoupSession> session;
  std::shared_ptr<SoupMessage> message;
  update::TransferWatchdog watchdog{kWholeTransferLimit};
  std::function<void(std::int64_t)> progress;
  std::int64_t sent = 0;
  std::optional<std::chrono::steady_clock::time_point> lastReport;
  // 0 means not connected; GLib never gives that value to a handler.
  gulong handler = 0;

  ~Upload() {
    // The signal carries a raw pointer to this object, so it must be disconnected before the
    // members go, in case libsoup still holds the message.
    if (handler != 0) g_signal_handler_disconnect(message.get(), handler);
  }

  void wrote(guint bytes) {
    sent += bytes;
    const auto now = qtk::Scheduler::current().now();
    // Skipped chunks still count in `sent`. With chunks at 0, 150 and 210 ms, the first and third
    // are reported, and the third includes the second's bytes. The watchdog is rearmed at the same
    // moments, so its pause may be counted from up to 200 ms before the last chunk.
    if (lastReport && now - *lastReport < kProgressEvery) return;
    lastReport = now;
    watchdog.arm(kUploadPauseLimit);
    if (progress) progress(sent);
  }
};

}  // namespace

qtk::Future<json> uploadChatFileStream(ChatFileUpload upload, std::function<void(std::int64_t)> progress,
                                       std::function<void(std::function<void()>)> registerCancel) {
  // The coroutine's reference keeps the upload alive until it ends; the signal handler and the
  // cancel hook hold none of their own.
  auto state = std::make_shared<Upload>();
  state->progress = std::move(progress);
  state->session = sessionFor(upload.trustedRootPem);
  if (registerCancel) {
    // The weak pointer makes a cancel after the upload has ended do nothing, and keeps a stored
    // hook from holding the session and the open file.
    registerCancel([weak = std::weak_ptr<Upload>(state)] {
      if (auto held = weak.lock()) {
        g_cancellable_cancel(held->watchdog.cancellable());
        soup_session_abort(held->session.get());
      }
    });
  }
  GError* error = nullptr;
  GFile* file = g_file_new_for_path(upload.path.c_str());
  GFileInputStream* input = g_file_read(file, nullptr, &error);
  g_object_unref(file);
  if (input == nullptr) {
    // Copied before the error that owns the text is freed.
    const std::string reason = error->message;
    g_error_free(error);
    throw StateError("Dosya okunamadı: " + reason);
  }
  const auto stream = qtk::adoptGObject(G_INPUT_STREAM(input));
  state->message = messageFor(SOUP_METHOD_POST, upload.url, upload.sessionToken);
  // `size` is announced as the body's length, so it has to be the file's real size.
  soup_message_set_request_body(state->message.get(), upload.contentType.c_str(), stream.get(), upload.size);
  state->handler = g_signal_connect(state->message.get(), "wrote-body-data",
                                    G_CALLBACK(+[](SoupMessage*, guint bytes, gpointer data) {
                                      static_cast<Upload*>(data)->wrote(bytes);
                                    }),
                                    state.get());
  // Covers connecting and the wait for the first chunk. After the last chunk the same limit runs
  // on until the headers arrive, then `readAnswer` sets its shorter one.
  state->watchdog.arm(kUploadPauseLimit);
  auto sending = send(state->session, state->message, state->watchdog);
  const std::shared_ptr<GInputStream> body = co_await sending;
  auto answering = readAnswer(body, state->watchdog, kAnswerLimit);
  json answer;
  try {
    answer = co_await answering;
  } catch (const StateError&) {
    // A refusal may come without a readable body; the status decides what is said.
    if (statusOf(state->message) == 201) throw;
    throw StateError(text::kUploadFailed);
  }
  // Both are required: a 200, or a 201 whose "ok" is not true, is a refusal.
  if (statusOf(state->message) != 201 || !json_read::readTrueOnly(answer, {"ok"})) {
    throw StateError(json_read::readText(answer, {"message"}, text::kUploadFailed));
  }
  // The last chunk may have fallen within the 200 ms and gone unreported, so the full size is
  // given here.
  if (state->progress) state->progress(upload.size);
  co_return answer;
}

std::string storedFileViewAddress(const std::string& origin, const std::string& id, const std::string& ticket) {
  return origin + "/chat-files/" + id + "/view?ticket=" + formEncoded(ticket);
}

std::string storedFileContentAddress(const std::string& origin, const std::string& id, const std::string& ticket) {
  // "&download=1" must stay last, because `withoutDownloadParameter` removes it from the end and
  // nowhere else.
  return origin + "/chat-files/" + id + "/content?ticket=" + formEncoded(ticket) + "&download=1";
}

std::string withoutDownloadParameter(const std::string& address) {
  constexpr std::string_view kParameter = "&download=1";
  if (address.ends_with(kParameter)) return address.substr(0, address.size() - kParameter.size());
  return address;
}

qtk::Future<StoredFileAccess> requestStoredFileAccess(std::string origin, std::string sessionToken, std::string id,
                                                      std::filesystem::path trustedRootPem) {
  // The id goes into the path unescaped, so it is checked before the address is built.
  if (!isStoredFileId(id)) throw StateError(text::kInvalidFile);
  if (sessionToken.empty()) throw StateError("Yeniden giriş yapın.");
  const std::shared_ptr<SoupSession> session = sessionFor(trustedRootPem);
  const std::shared_ptr<SoupMessage> message = messageFor(SOUP_METHOD_POST, origin + "/chat-files/" + id, sessionToken);
  soup_message_set_request_body_from_bytes(message.get(), nullptr, nullptr);
  update::TransferWatchdog watchdog(kWholeTransferLimit);
  watchdog.arm(kAnswerLimit);
  // Keeps the error so that the session is aborted on success and failure alike before the result
  // leaves.
  std::exception_ptr failed;
  StoredFileAccess access;
  try {
    auto sending = send(session, message, watchdog);
    const std::shared_ptr<GInputStream> body = co_await sending;
    auto answering = readAnswer(body, watchdog, kAnswerLimit);
    const json answer = co_await answering;
    if (statusOf(message) != 200) throw StateError(json_read::readText(answer, {"message"}, text::kNotOpened));
    const json* file = json_read::firstPresent(answer, {"file"});
    try {
      // A missing "file" is passed on as JSON null.
      access.file = StoredChatFile::fromJson(file != nullptr ? *file : json());
    } catch (const std::exception&) {
      throw StateError(text::kInvalidAnswer);
    }
    // A record of another file is refused, since the addresses below are built from the requested
    // id.
    if (access.file.id != id) throw StateError(text::kInvalidAnswer);
    // A ticket is optional: without one the record is still returned, and both addresses stay
    // empty.
    if (const json* ticket = json_read::firstPresent(answer, {"ticket"}); ticket != nullptr && ticket->is_string()) {
      access.view = storedFileViewAddress(origin, id, ticket->get<std::string>());
      access.download = storedFileContentAddress(origin, id, ticket->get<std::string>());
    }
  } catch (...) {
    failed = std::current_exception();
  }
  soup_session_abort(session.get());
  if (failed) std::rethrow_exception(failed);
  co_return access;
}

qtk::Future<std::string> downloadStoredFile(std::string address, std::string name, std::int64_t size,
                                            std::filesystem::path trustedRootPem, const ReceivedFileDownloads& downloads) {
  // Checked before the reservation, so an invalid size creates no file.
  if (size < 1 || size > kMaxStoredFileBytes) throw StateError(text::kInvalidSize);
  auto reserving = downloads.destination(name);
  std::shared_ptr<ReservedDownload> file = co_await reserving;
  auto downloading = downloadStoredFileInto(std::move(address), size, std::move(trustedRootPem), std::move(file));
  std::string saved = co_await downloading;
  co_return saved;
}

qtk::Future<std::string> downloadStoredFileInto(std::string address, std::int64_t size,
                                                std::filesystem::path trustedRootPem,
                                                std::shared_ptr<ReservedDownload> file) {
  std::exception_ptr failed;
  try {
    // Repeated for callers that bring their own reservation, and inside the try so that their file
    // is discarded too.
    if (size < 1 || size > kMaxStoredFileBytes) throw StateError(text::kInvalidSize);
    update::HttpGetLimits limits;
    // The announced size is the cap. For a size of 100, a longer body ends as kTooLarge and is
    // reported as a size mismatch, while one of 90 bytes fails the total check below as
    // incomplete.
    limits.maxBytes = static_cast<std::uint64_t>(size);
    limits.responseLimit = kAnswerLimit;
    limits.pauseLimit = kDownloadPauseLimit;
    limits.wholeLimit = kWholeTransferLimit;
    std::shared_ptr<update::BoundedHttpGet> get;
    try {
      auto opening = update::BoundedHttpGet::open(address, trustedRootPem, limits);
      get = co_await opening;
      std::int64_t total = 0;
      while (true) {
        auto reading = get->read(kBodyPiece);
        std::string piece = co_await reading;
        if (piece.empty()) break;
        total += static_cast<std::int64_t>(piece.size());
        // Written and flushed to the file before the next piece is read.
        auto writing = qtk::runOnFileWorker([file, descriptor = file->descriptor(), piece = std::move(piece)] {
          std::size_t written = 0;
          while (written < piece.size()) {
            // A write may take fewer bytes than asked, so each turn continues at `written`; one
            // interrupted by a signal is tried again.
            const ssize_t n = ::write(descriptor, piece.data() + written, piece.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw StateError("Dosya yazılamadı: " + std::string(std::strerror(errno)));
            written += static_cast<std::size_t>(n);
          }
        });
        co_await writing;
      }
      if (total != size) throw StateError(text::kIncomplete);
    } catch (const update::UpdateHttpException&) {
      throw StateError(text::kNotDownloaded);
    } catch (const update::UpdateError& error) {
      const std::string what = error.what();
      // The kinds of UpdateError are told apart by their text, so these comparisons depend on the
      // update_text constants being thrown unchanged.
      if (what == update::update_text::kTooLarge) throw StateError(text::kSizeMismatch);
      if (what == update::update_text::kIncomplete) throw StateError(text::kIncomplete);
      if (what == update::update_text::kTimedOut) throw StateError(text::kTimedOut);
      const std::string prefix = update::update_text::kUnreachablePrefix;
      // The update service's prefix is swapped for this one, so the user does not read two in a
      // row.
      throw StateError(text::kUnreachablePrefix + (what.starts_with(prefix) ? what.substr(prefix.size()) : what));
    }
  } catch (...) {
    failed = std::current_exception();
  }
  if (failed) {
    // Reached by a failure at any step above, so a partly written file is deleted before the
    // caller sees the error.
    file->discard();
    std::rethrow_exception(failed);
  }
  file->close();
  co_return "Kaydedildi: " + file->path();
}

}  // namespace quatrima
