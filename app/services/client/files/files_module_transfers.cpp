// The files module's transfer commands: uploads to the chat-file store, access and download of
// stored files, answers to live offers, and opening what was received.
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <array>
#include <filesystem>

#include "app/models/state_error.h"
#include "app/platform/kernel_random.h"
#include "app/platform/process_launcher.h"
#include "app/services/client/files/file_batch.h"
#include "app/services/client/files/files_module.h"
#include "app/services/client/files/received_file_opening.h"

namespace quatrima {
namespace {

// Stands in as the peer's name in upload events, since a stored file goes to the server and not to
// another client.
constexpr const char* kServerName = "Sunucu";
constexpr const char* kUploadStarting = "Yükleniyor · 24 saat saklanacak";
constexpr const char* kUploading = "Sunucuya yükleniyor · 24 saat saklanacak";
constexpr const char* kUploaded = "Paylaşıldı · 24 saat saklanacak";
constexpr const char* kUploadCancelled = "Yükleme iptal edildi.";
constexpr const char* kOneTarget = "Dosya için tek bir oda veya kişi seçilmeli.";
constexpr const char* kNoChannelRight = "Bu kanalda paylaşım yapma yetkin kapalı.";
constexpr const char* kNoChannel = "Önce bir oda kanalı seçmelisin.";
constexpr const char* kSignInAgain = "Yeniden giriş yapın.";
constexpr const char* kBadSize = "Dosya boyutu 1 bayt–2 GB olmalı.";
constexpr const char* kMoved = "Alınan dosya taşınmış veya silinmiş.";
constexpr const char* kNotStarted = "Dosya işlemi başlatılamadı.";

// A missing value, an empty text and one of whitespace alone, such as " \n", are all blank.
bool blank(const std::optional<std::string>& value) {
  return !value || value->find_first_not_of(" \t\r\n") == std::string::npos;
}

// "/home/u/a.pdf" gives "a.pdf", a path without a slash is returned whole, and one ending in a
// slash gives an empty name.
std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// 18 random bytes in URL-safe base64 without padding: 24 characters.
std::string newTransferId() {
  // The size must stay a multiple of three, because the loop below reads three bytes per step; 18
  // bytes make six groups of four characters.
  std::array<unsigned char, 18> bytes{};
  platform::fillWithKernelRandom(bytes);
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string id;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes form one 24-bit number, read out six bits at a time from the top. Bytes 0x00,
    // 0x10, 0x83 give 0, 1, 2, 3 and so "ABCD".
    const unsigned value = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) id += kAlphabet[(value >> shift) & 63];
  }
  return id;
}

// The first bytes of a file, to tell a program from a document.
std::string headOf(const std::string& path) {
  std::array<char, 8> head{};
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link, and O_CLOEXEC
  // keeps the descriptor out of programs started meanwhile. A failed open yields an empty head.
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (file < 0) return {};
  const ssize_t n = ::read(file, head.data(), head.size());
  ::close(file);
  // A file shorter than eight bytes gives just what it has; an empty file or a read error gives an
  // empty string.
  return n > 0 ? std::string(head.data(), static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

void FilesModule::useMediaEngine(std::shared_ptr<media::MediaEngine> engine,
                                 std::function<qtk::Future<void>()> ensureFreshIce) {
  live_.useEngine(std::move(engine));
  live_.useFreshIceServers(std::move(ensureFreshIce));
}

void FilesModule::emitTransfer(LiveFileTransferEvent event) { fileTransferEvents_.add(std::move(event)); }

qtk::Future<void> FilesModule::acceptLiveFileOffer(LiveFileOffer offer, std::shared_ptr<ReservedDownload> file) {
  return live_.accept(std::move(offer), std::move(file));
}

qtk::Future<void> FilesModule::cancelLiveFileTransfer(std::string transferId) {
  const auto hook = uploadCancelHooks_.find(transferId);
  if (hook != uploadCancelHooks_.end()) {
    // The callback is moved out and its entry erased before the call. Aborting may resume the
    // upload, which erases the same id, and that must not destroy a function still running.
    std::function<void()> cancel = std::move(hook->second);
    uploadCancelHooks_.erase(hook);
    if (cancel) cancel();
    return qtk::Future<void>::ready();
  }
  // An id without an upload hook is left to the live sessions.
  live_.cancel(transferId);
  return qtk::Future<void>::ready();
}

// ---- Uploads ---------------------------------------------------------------------------------

qtk::Future<void> FilesModule::publishChannelFile(std::string path) {
  const QuatrimaState& state = context_.state();
  // This function is not a coroutine, so refusals are returned as failed futures and a caller
  // meets them in the same way as an upload's own failure.
  if (!state.selectedChannelId() || !state.currentRoomId()) {
    return qtk::Future<void>::failed(std::make_exception_ptr(StateError(kNoChannel)));
  }
  if (!state.canSendMessages()) return qtk::Future<void>::failed(std::make_exception_ptr(StateError(kNoChannelRight)));
  return uploadStoredChatFile(std::move(path), *state.selectedChannelId(), std::nullopt);
}

qtk::Future<void> FilesModule::offerLiveFile(std::string path, std::string recipientId) {
  return uploadStoredChatFile(std::move(path), std::nullopt, std::move(recipientId));
}

qtk::Future<void> FilesModule::uploadStoredChatFile(std::string path, std::optional<std::string> channelId,
                                                    std::optional<std::string> recipientId) {
  // Equal has_value() results mean both targets or neither were given. A single target that is
  // blank is refused as well.
  if (channelId.has_value() == recipientId.has_value() || (channelId && blank(channelId)) ||
      (recipientId && blank(recipientId))) {
    throw StateError(kOneTarget);
  }
  const QuatrimaState& state = context_.state();
  // Tested here too because this method can be called without publishChannelFile; a channel upload
  // goes to the currently selected channel and no other.
  if (channelId && (!state.currentRoomId() || state.selectedChannelId() != *channelId || !state.canSendMessages())) {
    throw StateError(kNoChannelRight);
  }
  // `httpOrigin_` is empty until useHttpOrigin is called, and calling an empty std::function below
  // would throw a different error.
  if (!state.user() || context_.sessionToken().empty() || !httpOrigin_) throw StateError(kSignInAgain);
  std::error_code error;
  // With the error_code overload a missing or unreadable path becomes the Turkish message below
  // and not a filesystem_error.
  const auto measured = std::filesystem::file_size(path, error);
  if (error) throw StateError("Dosya okunamadı: " + error.message());
  const auto size = static_cast<std::int64_t>(measured);
  // Both limits are inclusive: 1 byte and exactly kMaxStoredFileBytes pass, an empty file does
  // not.
  if (size < 1 || size > kMaxStoredFileBytes) throw StateError(kBadSize);

  const std::string transferId = newTransferId();
  const std::string name = baseName(path);
  // Captures `this`, so it must not be called once the client's life is disposed. The other
  // captures are copies and give each event of this upload the same id, name and total.
  const auto report = [this, transferId, name, size](LiveFileTransferStage stage, std::int64_t received,
                                                     std::string message) {
    LiveFileTransferEvent event;
    event.transferId = transferId;
    event.stage = stage;
    event.fileName = name;
    event.peerName = kServerName;
    event.received = received;
    event.total = size;
    event.message = std::move(message);
    event.stored = true;
    emitTransfer(std::move(event));
  };
  report(LiveFileTransferStage::connecting, 0, kUploadStarting);

  ChatFileUpload upload;
  // The target and the name are encoded because a "&" or "=" in a file name would otherwise split
  // the query.
  upload.url = httpOrigin_() + "/chat-files?" + (channelId ? "channelId=" + formEncoded(*channelId)
                                                           : "recipientId=" + formEncoded(*recipientId)) +
               "&name=" + formEncoded(name) + "&size=" + std::to_string(size);
  upload.sessionToken = context_.sessionToken();
  upload.path = path;
  upload.size = size;
  upload.contentType = mimeForFileName(name);
  upload.trustedRootPem = trustedRootPem_;

  // A token held in the coroutine's own frame, so it can still be asked after the module is gone.
  const ClientLifeToken life = context_.life();
  // Shared between this coroutine and the hook in the map, either of which may be released first.
  auto cancelled = std::make_shared<bool>(false);
  std::exception_ptr failed;
  try {
    auto uploading = uploadChatFileStream(
        std::move(upload),
        [life, report](std::int64_t sent) {
          if (!life->disposed) report(LiveFileTransferStage::transferring, sent, kUploading);
        },
        [this, transferId, cancelled](std::function<void()> abort) {
          // The flag is set before the abort, since the abort may resume the upload at once and
          // the code after the wait reads it to tell a cancellation from a failure.
          uploadCancelHooks_[transferId] = [cancelled, abort = std::move(abort)] {
            *cancelled = true;
            abort();
          };
        });
    co_await uploading;
  } catch (...) {
    // Kept for later so that success and failure both pass through the clean-up below.
    failed = std::current_exception();
  }
  // Dispose aborts a running upload; the module may be gone by the time that failure arrives.
  if (life->disposed) {
    if (failed) std::rethrow_exception(failed);
    co_return;
  }
  // Does nothing when a cancel has already taken the entry out.
  uploadCancelHooks_.erase(transferId);
  // Tested before `failed`, because an abort can also surface as an error and should be reported
  // as a cancellation. The throw lets the caller see that the file was not shared.
  if (*cancelled) {
    report(LiveFileTransferStage::cancelled, 0, kUploadCancelled);
    throw StateError(kUploadCancelled);
  }
  if (failed) {
    // The event carries the message alone, while the original exception goes on to the caller,
    // where a batch can list it.
    report(LiveFileTransferStage::failed, 0, failureText(failed));
    std::rethrow_exception(failed);
  }
  report(LiveFileTransferStage::completed, size, kUploaded);
}

// ---- Stored files ----------------------------------------------------------------------------

qtk::Future<StoredFileAccess> FilesModule::storedFileAccess(std::string id) {
  const auto refusal = [](const char* text) {
    return qtk::Future<StoredFileAccess>::failed(std::make_exception_ptr(StateError(text)));
  };
  // A malformed id is refused before any request is made.
  if (!isStoredFileId(id)) return refusal(stored_file_text::kInvalidFile);
  if (!context_.state().user() || context_.sessionToken().empty() || !httpOrigin_) return refusal(kSignInAgain);
  return requestStoredFileAccess(httpOrigin_(), context_.sessionToken(), std::move(id), trustedRootPem_);
}

qtk::Future<std::string> FilesModule::downloadStoredFile(std::string address, std::string name, std::int64_t size) {
  // The qualification is needed: inside the class the plain name finds this member, which hides
  // the free function.
  return quatrima::downloadStoredFile(std::move(address), std::move(name), size, trustedRootPem_, downloads_);
}

// ---- Opening received files ------------------------------------------------------------------

qtk::Future<void> FilesModule::openReceivedFile(std::string path) { return receivedFileAction(std::move(path), false); }

qtk::Future<void> FilesModule::showReceivedFileInFolder(std::string path) {
  return receivedFileAction(std::move(path), true);
}

qtk::Future<void> FilesModule::receivedFileAction(std::string path, bool folder) {
  if (path.find_first_not_of(" \t\r\n") == std::string::npos) co_return;
  const ClientLifeToken life = context_.life();
  std::string failure;
  struct stat info {};
  // lstat looks at the link itself, so a symbolic link can be recognised below; stat would
  // describe its target.
  if (::lstat(path.c_str(), &info) != 0) {
    failure = kMoved;
  } else {
    // A file that would run as a program is shown in its folder, never started.
    const bool showFolder = folder || S_ISLNK(info.st_mode) || (info.st_mode & 0111) != 0 ||
                            opensAsProgram(baseName(path), headOf(path));
    // An "a.pdf" with mode 0644 has no execute bit and, unless opensAsProgram objects, is opened
    // itself. With mode 0755 the mask gives 0111 and the parent folder is opened.
    const std::string target = showFolder ? std::filesystem::path(path).parent_path().string() : path;
    auto running = context_.launcher().run({"xdg-open", target});
    const platform::ProcessResult result = co_await running;
    // The client may have been disposed while the handler ran, and `context_` must not be touched
    // then.
    if (life->disposed) co_return;
    if (result.failedToStart) {
      failure = kNotStarted + (result.startError.empty() ? std::string() : " " + result.startError);
    } else if (!result.succeeded()) {
      // The handler started but reported failure, so there is no start error to add.
      failure = kNotStarted;
    }
  }
  if (failure.empty()) co_return;
  // The wording follows what was asked for: a file diverted to its folder still reports that the
  // file could not be opened.
  context_.setStatusMessage(std::string(folder ? "Klasör gösterilemedi" : "Dosya açılamadı") + ": " + failure);
}

}  // namespace quatrima
