// Where the diagnostics log lives and the file operations on it. Everything here touches the
// disk and is meant to run on a worker thread, never on the event loop.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/services/diagnostics/diagnostic_event.h"

namespace quatrima::diagnostics {

// The environment the folder rule reads; unset variables are empty optionals.
struct LogFolderSources {
  std::optional<std::string> xdgStateHome;
  std::optional<std::string> home;
  std::filesystem::path temporaryFolder;

  static LogFolderSources fromProcess();
};

// XDG_STATE_HOME when it is set and not blank (used as given), else HOME + "/.local/state" when
// HOME is set and not blank, else the temporary folder; then "QUATRIMA/diagnostics".
std::filesystem::path diagnosticsFolder(const LogFolderSources& sources);

// The operating system's version text: kernel name, release and build ("Linux 6.1.0-18-amd64 #1
// SMP ..."), or "unknown" when the kernel does not say.
std::string operatingSystemVersion();

// Appends `text` to `file`, creating it when missing. Throws std::system_error on failure.
void appendToFile(const std::filesystem::path& file, std::string_view text);

// Creates or replaces `file` with `text`. Throws std::system_error on failure.
void replaceFile(const std::filesystem::path& file, std::string_view text);

// Deletes the regular files directly in `folder` last modified before `limit`, except `keep`.
// Files that cannot be read or deleted are left alone; returns how many were deleted. Throws
// std::filesystem::filesystem_error when the folder itself cannot be listed.
int pruneFilesOlderThan(const std::filesystem::path& folder, WallTime limit, const std::filesystem::path& keep);

}  // namespace quatrima::diagnostics
