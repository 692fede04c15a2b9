// The chat-file store on the server's HTTP origin: the streamed upload ("/chat-files"), the
// access request that returns the file's record and a ticket, and the download of the content
// into a reserved file. Each operation has an HTTP session of its own (a card's access request
// never waits behind a long download on a shared connection), follows no redirect and keeps to
// its size and time limits; a failed download leaves no file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/models/stored_chat_file.h"
#include "app/services/client/files/received_file_downloads.h"
#include "toolkit/async/future.h"

namespace quatrima {

namespace stored_file_text {
inline constexpr const char* kUploadFailed = "Dosya yüklenemedi.";
inline constexpr const char* kInvalidFile = "Geçersiz dosya.";
inline constexpr const char* kInvalidAnswer = "Geçersiz dosya yanıtı.";
inline constexpr const char* kNotOpened = "Dosya açılamadı.";
inline constexpr const char* kInvalidSize = "Geçersiz dosya boyutu.";
inline constexpr const char* kNotDownloaded = "Dosya indirilemedi veya süresi doldu.";
inline constexpr const char* kSizeMismatch = "Dosya boyutu doğrulanamadı.";
inline constexpr const char* kIncomplete = "Dosya eksik indirildi.";
inline constexpr const char* kTimedOut = "Dosya sunucusu zamanında yanıt vermedi.";
inline constexpr const char* kUnreachablePrefix = "Dosya sunucusuna ulaşılamadı: ";
inline constexpr const char* kNoTicket = "Dosyaya erişim izni alınamadı.";
}  // namespace stored_file_text

// A query value form-encoded (UTF-8 percent escapes, a space as "+").
std::string formEncoded(const std::string& value);

struct ChatFileUpload {
  std::string url;  // the whole address with its query
  std::string sessionToken;
  std::filesystem::path path;
  std::int64_t size = 0;
  std::string contentType;
  std::filesystem::path trustedRootPem;
};

// Streams the file as the body of a POST; `progress` gets the bytes sent (the first chunk, then
// at most every 200 ms, and the full size once accepted); `registerCancel` receives the function
// that aborts the upload. Completes with the answer object of a 201 whose "ok" is true; fails
// with the answer's "message" (else "Dosya yüklenemedi.") or the transfer's error.
qtk::Future<nlohmann::json> uploadChatFileStream(ChatFileUpload upload, std::function<void(std::int64_t)> progress,
                                                 std::function<void(std::function<void()>)> registerCancel);

struct StoredFileAccess {
  StoredChatFile file;
  std::optional<std::string> download;  // the content address with the ticket and "download=1"
  std::optional<std::string> view;      // the view page with the ticket
};

// The addresses a ticket opens ("/chat-files/<id>/view?ticket=…", ".../content?ticket=…&download=1").
std::string storedFileViewAddress(const std::string& origin, const std::string& id, const std::string& ticket);
std::string storedFileContentAddress(const std::string& origin, const std::string& id, const std::string& ticket);
// The content address without "download=1": what an inline picture loads.
std::string withoutDownloadParameter(const std::string& address);

// Asks the server for the file's current record and a ticket (POST "/chat-files/<id>").
qtk::Future<StoredFileAccess> requestStoredFileAccess(std::string origin, std::string sessionToken, std::string id,
                                                      std::filesystem::path trustedRootPem);

// Saves the content into a file reserved through `downloads`, checking the size exactly;
// completes with "Kaydedildi: " and the path.
qtk::Future<std::string> downloadStoredFile(std::string address, std::string name, std::int64_t size,
                                            std::filesystem::path trustedRootPem, const ReceivedFileDownloads& downloads);

// The same into a file already reserved (the reservation is discarded on failure).
qtk::Future<std::string> downloadStoredFileInto(std::string address, std::int64_t size,
                                                std::filesystem::path trustedRootPem,
                                                std::shared_ptr<ReservedDownload> file);

}  // namespace quatrima
