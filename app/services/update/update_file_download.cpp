#include "app/services/update/update_file_download.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/models/ascii_case.h"
#include "app/models/text_units.h"
#include "app/services/e2e/crypto_primitives.h"
#include "app/services/update/app_update_info.h"
#include "app/services/update/update_errors.h"
#include "app/services/update/update_http.h"
#include "app/services/update/update_security.h"
#include "toolkit/async/run_on_worker.h"

namespace quatrima::update {
namespace {

constexpr std::size_t kPieceSize = 64 * 1024;

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

std::string lowerHex(const crypto::Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

std::string sha256OfFile(const std::filesystem::path& path) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) throw UpdateError(update_text::kDigestMismatch);
  crypto::Sha256Stream digest;
  std::vector<uint8_t> buffer(kPieceSize);
  while (const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file.get())) {
    digest.update(crypto::ByteView(buffer.data(), count));
  }
  if (std::ferror(file.get())) throw UpdateError(update_text::kDigestMismatch);
  return lowerHex(digest.finish());
}

void downloadInto(const PackageDownload& download, const std::string& expectedDigest, TransferWatchdog& watchdog,
                  const std::function<void(const UpdateProgress&)>& report) {
  const std::string url = trustedUpdateUri(download.url, download.config);
  BoundedHttpGet get(url, download.config.trustedRootPem, HttpGetLimits{.maxBytes = download.config.maxPackageBytes},
                     watchdog);
  std::optional<std::int64_t> total;
  if (get.declaredLength()) total = static_cast<std::int64_t>(*get.declaredLength());

  FilePtr file(std::fopen(download.file.c_str(), "wb"));
  if (!file) throw UpdateError(update_text::kFileNotWritten);
  report({UpdatePhase::downloading, 0, total});
  std::vector<char> buffer(kPieceSize);
  while (const std::size_t count = get.read(buffer)) {
    if (std::fwrite(buffer.data(), 1, count, file.get()) != count) throw UpdateError(update_text::kFileNotWritten);
    report({UpdatePhase::downloading, static_cast<std::int64_t>(get.received()), total});
  }
  if (std::fclose(file.release()) != 0) throw UpdateError(update_text::kFileNotWritten);
  report({UpdatePhase::verifying, static_cast<std::int64_t>(get.received()), total});

  if (sha256OfFile(download.file) != expectedDigest) throw UpdateError(update_text::kDigestMismatch);
}

// The loop side of a download's progress: passes reports on, thinning the downloading ones.
struct ProgressRelay {
  UpdateProgressCallback onProgress;
  std::optional<std::chrono::steady_clock::time_point> lastDownloadingReport;
  bool finished = false;

  void deliver(const UpdateProgress& progress) {
    if (finished || !onProgress) return;
    if (progress.phase == UpdatePhase::downloading) {
      const auto now = qtk::Scheduler::current().now();
      if (lastDownloadingReport && now - *lastDownloadingReport < kProgressInterval) return;
      lastDownloadingReport = now;
    }
    onProgress(progress);
  }
};

}  // namespace

std::optional<double> UpdateProgress::fraction() const {
  if (!total || *total <= 0) return std::nullopt;
  return std::clamp(static_cast<double>(received) / static_cast<double>(*total), 0.0, 1.0);
}

void downloadVerifiedUpdateToFile(const PackageDownload& download, TransferWatchdog& watchdog,
                                  const std::function<void(const UpdateProgress&)>& report) {
  const std::string expectedDigest = asciiLower(trimWhitespace(download.sha256));
  if (expectedDigest.size() != 64 || !isSha256Hex(expectedDigest)) throw UpdateError(update_text::kDigestInvalid);
  try {
    downloadInto(download, expectedDigest, watchdog, report);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(download.file, ignored);
    throw;
  }
}

qtk::Future<void> downloadUpdateToFile(PackageDownload download, UpdateProgressCallback onProgress) {
  // The relay lives on the loop and dies there: the worker holds only a weak reference, which
  // it never locks itself, so the caller's callback is never destroyed on the worker.
  auto relay = std::make_shared<ProgressRelay>();
  relay->onProgress = std::move(onProgress);
  std::weak_ptr<ProgressRelay> port = relay;
  qtk::Scheduler* loop = &qtk::Scheduler::current();
  download.config.launcher.reset();  // nothing of the loop's objects crosses to the worker
  auto watchdog = TransferWatchdog::create();
  auto job = qtk::runOnWorker([download, watchdog, port, loop] {
    const TransferWatchdog::StopGuard stopAtEnd{*watchdog};
    downloadVerifiedUpdateToFile(download, *watchdog, [port, loop](const UpdateProgress& progress) {
      loop->post([port, progress] {
        if (auto target = port.lock()) target->deliver(progress);
      });
    });
  });
  try {
    co_await job;
  } catch (...) {
    relay->finished = true;
    throw;
  }
  relay->finished = true;
}

}  // namespace quatrima::update
