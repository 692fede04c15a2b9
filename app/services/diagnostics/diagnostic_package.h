// The ZIP a user saves from the diagnostics screen: a summary of the app's state and the tails
// of the newest log and crash files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/diagnostics/diagnostic_event.h"

namespace quatrima::diagnostics {

inline constexpr size_t kPackageLogFiles = 12;
inline constexpr std::uintmax_t kPackageTailBytes = 2'097'152;

// "diagnostic-summary.json": creation time, app facts and the caller's snapshot (redacted here).
std::string packageSummaryText(WallTime createdAt, const nlohmann::json& snapshot,
                               const std::string& operatingSystemVersion);
// "README.txt".
std::string packageReadmeText(WallTime createdAt);

// `path` with ".zip" appended unless it already ends in ".zip" in any letter case.
std::filesystem::path withZipExtension(const std::filesystem::path& path);

// The last `length` bytes of `file` (all of it when shorter). Throws std::system_error.
std::string readTail(const std::filesystem::path& file, std::uintmax_t length);

// The regular files directly in `folder`, most recently modified first, at most `limit`.
// Files whose time cannot be read are left out; an unlistable folder throws.
std::vector<std::filesystem::path> newestFiles(const std::filesystem::path& folder, size_t limit);

struct PackageRequest {
  std::filesystem::path target;     // as the user chose it
  std::filesystem::path logFolder;
  std::string summaryText;
  std::string readmeText;
  WallTime createdAt;               // time stamp of the entries
};

struct WrittenPackage {
  std::filesystem::path file;       // the target with its ".zip" ending
  std::uintmax_t sizeBytes = 0;
};

// Builds the archive and writes it (runs on a worker: reads up to 24 MiB). Unreadable log
// files are left out; failing to list the folder or to write the archive throws
// std::runtime_error with a Turkish message.
WrittenPackage writeDiagnosticPackage(const PackageRequest& request);

}  // namespace quatrima::diagnostics
