// Downloading an update package into a file, with its length and SHA-256 checked. The transfer
// runs on the event loop (update_http.h); the file writes go to the files worker pool and the
// digest to a worker, so the loop stays free.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/services/update/update_config.h"
#include "toolkit/async/future.h"

namespace quatrima::update {

enum class UpdatePhase { downloading, verifying, installing };

struct UpdateProgress {
  UpdatePhase phase = UpdatePhase::downloading;
  std::int64_t received = 0;
  std::optional<std::int64_t> total;  // nothing when the server declared no length

  // received / total within 0..1 when the total is known and above 0.
  std::optional<double> fraction() const;
  bool operator==(const UpdateProgress&) const = default;
};

using UpdateProgressCallback = std::function<void(const UpdateProgress&)>;

// Progress downloads report at most this often (besides the first report and the one when
// verifying begins).
inline constexpr qtk::Duration kProgressInterval{100};

// Everything the download needs, as plain values.
struct PackageDownload {
  std::string url;
  std::string sha256;
  std::filesystem::path file;
  UpdateConfig config;  // resolved
};

// `downloadVerifiedUpdateToFile`: checks the address and the digest text, downloads into `file`
// (replacing it) within kPackageTransferLimit, checks the length against the declared one and
// the file's SHA-256 against the digest. Reports every step through `report`. On any failure
// the file is deleted and UpdateError thrown.
qtk::Future<void> downloadVerifiedUpdateToFile(PackageDownload download, UpdateProgressCallback report);

// `downloadUpdateToFile`: the same, its downloading reports thinned to one per
// kProgressInterval before they reach `onProgress`.
qtk::Future<void> downloadUpdateToFile(PackageDownload download, UpdateProgressCallback onProgress);

}  // namespace quatrima::update
