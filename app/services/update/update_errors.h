// The failures of update checks, package downloads and runtime patches. Every one carries a
// fixed Turkish text that the calling screen shows unchanged.
#pragma once

#include <stdexcept>
#include <string>

namespace quatrima::update {

namespace update_text {
inline constexpr const char* kUntrustedAddress = "Güvenilmeyen güncelleme adresi.";
inline constexpr const char* kInvalidDocumentPath = "Geçersiz güncelleme manifesti.";
// UpdateHttpException appends the status, so a 404 reads "İndirme başarısız: HTTP 404".
inline constexpr const char* kHttpFailedPrefix = "İndirme başarısız: HTTP ";
inline constexpr const char* kTooLarge = "Güncelleme dosyası izin verilen boyutu aşıyor.";
inline constexpr const char* kSignatureInvalid = "Güncelleme imzası doğrulanamadı.";
inline constexpr const char* kDocumentNotObject = "Güncelleme manifesti geçersiz.";
inline constexpr const char* kLinuxManifestInvalid = "Linux güncelleme manifesti geçersiz.";
inline constexpr const char* kPackageMissing = "Kurulum türüne uygun Linux paketi eksik.";
inline constexpr const char* kTimedOut = "Güncelleme sunucusu zamanında yanıt vermedi.";
inline constexpr const char* kUnreachablePrefix = "Güncelleme sunucusuna ulaşılamadı: ";

inline constexpr const char* kAlreadyRunning = "Bir güncelleme zaten devam ediyor.";
inline constexpr const char* kDebRequired = "Linux kanalı DEB paketi gerektirir.";
inline constexpr const char* kNoDownloadsFolder = "Downloads klasörü bulunamadı.";
inline constexpr const char* kFolderNotCreated = "Güncelleme klasörü oluşturulamadı.";
// Covers opening, writing and closing the package file alike.
inline constexpr const char* kFileNotWritten = "Güncelleme dosyası yazılamadı.";
// The expected digest is not 64 hexadecimal digits. Thrown before the download starts, unlike
// kDigestMismatch, which comes from checking the written file.
inline constexpr const char* kDigestInvalid = "Güncelleme özeti eksik veya geçersiz.";
inline constexpr const char* kIncomplete = "Güncelleme indirmesi tamamlanamadı.";
// Also used when the written file cannot be opened or read for hashing, since it then counts as
// unverified.
inline constexpr const char* kDigestMismatch = "Güncelleme dosyası doğrulanamadı.";
// The full path of the kept package is appended, hence the trailing space.
inline constexpr const char* kInstallerFailedPrefix =
    "Sistem paket yükleyicisi açılamadı. Doğrulanan paketi elle açabilirsiniz: ";

// RequiredUpdateSearch::run does not throw this or kNotNewer; it shows one of them as its message
// when a check succeeds without offering a package.
inline constexpr const char* kNotPublished = "Şu an Linux güncellemesi yayınlanmamış";
inline constexpr const char* kNotNewer =
    "Güncelleme paketi henüz indirilmeye hazır değil. Yayın dosyalarını kontrol edip yeniden deneyin.";

inline constexpr const char* kPatchTargetMismatch = "Yama hedefi bu uygulamayla eşleşmiyor.";
inline constexpr const char* kPatchSettingsInvalid = "Yama ayarları geçersiz.";
// This text and the two after it are messages RuntimePatchService passes to record; the cause of a
// failure goes into the details.
inline constexpr const char* kPatchApplied = "İmzalı çalışma zamanı yaması uygulandı.";
inline constexpr const char* kPatchFailed = "Çalışma zamanı yaması uygulanamadı.";
inline constexpr const char* kStoredPatchDropped = "Saklanan çalışma zamanı yaması doğrulanamadı ve kaldırıldı.";
}  // namespace update_text

// The common base lets a caller catch these failures together; RuntimePatchService::loadStored
// relies on it to drop a stored patch. The text comes back through what().
class UpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A download answered with a status other than 200 (a redirect included: none is followed).
class UpdateHttpException : public UpdateError {
 public:
  // The base text is built from statusCode alone; the address is kept apart in uri_, so it does
  // not appear in what().
  UpdateHttpException(std::string uri, int statusCode)
      : UpdateError(update_text::kHttpFailedPrefix + std::to_string(statusCode)),
        uri_(std::move(uri)),
        statusCode_(statusCode) {}

  const std::string& uri() const { return uri_; }
  int statusCode() const { return statusCode_; }

 private:
  std::string uri_;
  int statusCode_;
};

}  // namespace quatrima::update
