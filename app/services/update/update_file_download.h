// Downloading an update package into a file on a worker thread, with its length and SHA-256
// checked, and its progress relayed to the event loop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/services/update/update_config.h"
#include "toolkit/async/future.h"

namespace quatrima::update {

class TransferWatchdog;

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

// Everything the worker needs, as plain values.
struct PackageDownload {
  std::string url;
  std::string sha256;
  std::filesystem::path file;
  UpdateConfig config;  // resolved; only its texts, paths and limits are read on the worker
};

// The worker's job (`downloadVerifiedUpdateToFile`): checks the address and the digest text,
// downloads into `file` (replacing it), checks the length against the declared one and the
// file's SHA-256 against the digest. Reports through `report`, on the worker thread. On any
// failure the file is deleted and UpdateError thrown.
void downloadVerifiedUpdateToFile(const PackageDownload& download, TransferWatchdog& watchdog,
                                  const std::function<void(const UpdateProgress&)>& report);

// `downloadUpdateToFile`: runs the job on a worker and passes its progress to `onProgress` on
// the loop, the downloading reports thinned to one per kProgressInterval. Fails with the job's
// error.
qtk::Future<void> downloadUpdateToFile(PackageDownload download, UpdateProgressCallback onProgress);

}  // namespace quatrima::update
