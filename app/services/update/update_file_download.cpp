/*
 * Streams a package to disk in bounded pieces, then hashes the finished file and compares it with
 * the announced digest. downloadUpdateToFile wraps the caller's callback in a ProgressRelay and
 * calls downloadVerifiedUpdateToFile, which checks the digest's form, runs downloadInto and
 * deletes the file on failure. downloadInto awaits each read, write, close and hash in turn, so
 * blocking file work runs on workers while the order of steps stays fixed.
 */
#include "app/services/update/update_file_download.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "app/models/ascii_case.h"
#include "app/models/text_units.h"
#include "app/services/e2e/crypto_primitives.h"
#include "app/services/update/app_update_info.h"
#include "app/services/update/update_errors.h"
#include "app/services/update/update_http.h"
#include "app/services/update/update_security.h"
#include "toolkit/async/run_on_worker.h"
#include "toolkit/async/scheduler.h"

namespace quatrima::update {
namespace {

constexpr std::size_t kPieceSize = 64 * 1024;

// The package file, written piece by piece on the files pool (one write at a time, so never
// from two threads at once) and closed there.
struct PackageFile {
  std::FILE* file = nullptr;
  // Closes the file when a download ends early; closeOnFileWorker nulls the pointer as it closes,
  // so nothing is closed twice.
  ~PackageFile() {
    if (file != nullptr) std::fclose(file);
  }
};

std::string lowerHex(const crypto::Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t byte : bytes) {
    // The high four bits come first: 0x3C gives 3 and then 12, written as "3c".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string sha256OfFile(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw UpdateError(update_text::kDigestMismatch);
  crypto::Sha256Stream digest;
  std::vector<uint8_t> buffer(kPieceSize);
  while (const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file.get())) {
    digest.update(crypto::ByteView(buffer.data(), count));
  }
  // fread returns 0 at the end and on an error alike; without this test a read error would yield
  // the digest of a partial file.
  if (std::ferror(file.get())) throw UpdateError(update_text::kDigestMismatch);
  return lowerHex(digest.finish());
}

// Worker jobs are built by plain functions and awaited as named futures (GCC 12 and co_await).
qtk::Future<void> openOnFileWorker(std::shared_ptr<PackageFile> file, std::filesystem::path path) {
  return qtk::runOnFileWorker<void>([file, path] {
    file->file = std::fopen(path.c_str(), "wb");
    if (file->file == nullptr) throw UpdateError(update_text::kFileNotWritten);
  });
}

qtk::Future<void> writeOnFileWorker(std::shared_ptr<PackageFile> file, std::string piece) {
  return qtk::runOnFileWorker<void>([file, piece = std::move(piece)] {
    if (std::fwrite(piece.data(), 1, piece.size(), file->file) != piece.size()) {
      throw UpdateError(update_text::kFileNotWritten);
    }
  });
}

qtk::Future<void> closeOnFileWorker(std::shared_ptr<PackageFile> file) {
  return qtk::runOnFileWorker<void>([file] {
    // fwrite may leave data in the stdio buffer, so a full disk can show up only at the close, and
    // its result must be checked too.
    if (std::fclose(std::exchange(file->file, nullptr)) != 0) throw UpdateError(update_text::kFileNotWritten);
  });
}

qtk::Future<std::string> digestOnWorker(std::filesystem::path path) {
  return qtk::runOnWorker<std::string>([path] { return sha256OfFile(path); });
}

qtk::Future<void> downloadInto(PackageDownload download, std::string expectedDigest, UpdateProgressCallback report) {
  const std::string url = trustedUpdateUri(download.url, download.config);
  HttpGetLimits limits{.maxBytes = download.config.maxPackageBytes,
                       .wholeLimit = std::chrono::duration_cast<qtk::Duration>(kPackageTransferLimit)};
  auto opening = BoundedHttpGet::open(url, download.config.trustedRootPem, limits);
  const std::shared_ptr<BoundedHttpGet> get = co_await opening;
  std::optional<std::int64_t> total;
  if (get->declaredLength()) total = static_cast<std::int64_t>(*get->declaredLength());

  // The file is created only after the response has opened, so an address or request that fails
  // earlier leaves none.
  auto file = std::make_shared<PackageFile>();
  auto fileOpening = openOnFileWorker(file, download.file);
  co_await fileOpening;
  report({UpdatePhase::downloading, 0, total});
  while (true) {
    auto reading = get->read(kPieceSize);
    std::string piece = co_await reading;
    if (piece.empty()) break;
    auto writing = writeOnFileWorker(file, std::move(piece));
    co_await writing;
    report({UpdatePhase::downloading, static_cast<std::int64_t>(get->received()), total});
  }
  auto closing = closeOnFileWorker(file);
  co_await closing;
  report({UpdatePhase::verifying, static_cast<std::int64_t>(get->received()), total});

  // Hashing waits for the close, when buffered data has left stdio. It reads the file back, so the
  // digest covers what was written and not just what was received.
  auto digesting = digestOnWorker(download.file);
  const std::string digest = co_await digesting;
  if (digest != expectedDigest) throw UpdateError(update_text::kDigestMismatch);
}

// Passes reports on, thinning the downloading ones.
struct ProgressRelay {
  UpdateProgressCallback onProgress;
  std::optional<std::chrono::steady_clock::time_point> lastDownloadingReport;

  void deliver(const UpdateProgress& progress) {
    if (!onProgress) return;
    if (progress.phase == UpdatePhase::downloading) {
      const auto now = qtk::Scheduler::current().now();
      // The first report passes because no time is stored yet. Dropped reports do not move the
      // stored time, so a steady stream still gets through once per interval; the last downloading
      // report may be among the dropped ones.
      if (lastDownloadingReport && now - *lastDownloadingReport < kProgressInterval) return;
      lastDownloadingReport = now;
    }
    onProgress(progress);
  }
};

}  // namespace

// Without a positive total there is no fraction to show. 50 of 200 gives 0.25, and 300 of 200 is
// held at 1.0.
std::optional<double> UpdateProgress::fraction() const {
  if (!total || *total <= 0) return std::nullopt;
  return std::clamp(static_cast<double>(received) / static_cast<double>(*total), 0.0, 1.0);
}

qtk::Future<void> downloadVerifiedUpdateToFile(PackageDownload download, UpdateProgressCallback report) {
  const std::string expectedDigest = asciiLower(trimWhitespace(download.sha256));
  // Checked before the try block, so a malformed digest neither starts a download nor removes a
  // file already at that path.
  if (expectedDigest.size() != 64 || !isSha256Hex(expectedDigest)) throw UpdateError(update_text::kDigestInvalid);
  std::exception_ptr failure;
  // downloadInto calls report without testing it, so an empty callback is replaced by one that
  // does nothing.
  auto downloading = downloadInto(download, expectedDigest, report ? report : [](const UpdateProgress&) {});
  try {
    co_await downloading;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    std::error_code ignored;
    std::filesystem::remove(download.file, ignored);
    std::rethrow_exception(failure);
  }
}

qtk::Future<void> downloadUpdateToFile(PackageDownload download, UpdateProgressCallback onProgress) {
  // Shared, because the callback outlives this plain function and its copies must use the same
  // last report time.
  auto relay = std::make_shared<ProgressRelay>();
  relay->onProgress = std::move(onProgress);
  return downloadVerifiedUpdateToFile(std::move(download),
                                      [relay](const UpdateProgress& progress) { relay->deliver(progress); });
}

}  // namespace quatrima::update
