/*
 * Picks the log folder from the environment and does the blocking file work of the log: appending,
 * replacing and pruning. Append and replace differ only in their open flags and share one path
 * that opens the file, writes the whole text and closes it. A failed write throws an error with
 * errno and the path, while pruning skips single entries it cannot examine or delete.
 */
#include "app/services/diagnostics/log_folder.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <glib.h>

namespace quatrima::diagnostics {
namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Unset, empty and whitespace-only values count alike, so an empty XDG_STATE_HOME falls through to
// HOME.
bool isBlank(const std::optional<std::string>& value) {
  if (!value) return true;
  return value->find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

std::system_error errnoError(const char* what, const std::filesystem::path& file) {
  return std::system_error(errno, std::generic_category(), std::string(what) + " " + file.string());
}

// Takes over fd and closes it on success and on failure, so the caller must not close it again.
void writeWhole(int fd, std::string_view text, const std::filesystem::path& file) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      // Built before close(), which may overwrite errno.
      const std::system_error error = errnoError("write", file);
      ::close(fd);
      throw error;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0) throw errnoError("close", file);
}

void writeWithFlags(const std::filesystem::path& file, std::string_view text, int flags) {
  const int fd = ::open(file.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw errnoError("open", file);
  writeWhole(fd, text, file);
}

}  // namespace

LogFolderSources LogFolderSources::fromProcess() {
  return {environment("XDG_STATE_HOME"), environment("HOME"), std::filesystem::path(g_get_tmp_dir())};
}

std::filesystem::path diagnosticsFolder(const LogFolderSources& sources) {
  std::filesystem::path base;
  if (!isBlank(sources.xdgStateHome)) {
    base = *sources.xdgStateHome;
  } else if (!isBlank(sources.home)) {
    base = std::filesystem::path(*sources.home) / ".local" / "state";
  } else {
    base = sources.temporaryFolder;
  }
  return base / "QUATRIMA" / "diagnostics";
}

std::string operatingSystemVersion() {
  utsname name{};
  if (::uname(&name) != 0) return "unknown";
  return std::string(name.sysname) + " " + name.release + " " + name.version;
}

void appendToFile(const std::filesystem::path& file, std::string_view text) {
  // One write() per line with O_APPEND: a line is never split by another writer.
  writeWithFlags(file, text, O_APPEND);
}

void replaceFile(const std::filesystem::path& file, std::string_view text) {
  writeWithFlags(file, text, O_TRUNC);
}

int pruneFilesOlderThan(const std::filesystem::path& folder, WallTime limit, const std::filesystem::path& keep) {
  int deleted = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::error_code error;
    if (!entry.is_regular_file(error) || error) continue;
    // Path equality compares the spelling, not the file, so keep must begin with the folder
    // written the same way.
    if (entry.path() == keep) continue;
    const auto modified = entry.last_write_time(error);
    if (error) continue;
    // The file clock can have another epoch than the system clock, hence the conversion. A file
    // exactly at the limit stays.
    if (std::chrono::file_clock::to_sys(modified) >= limit) continue;
    // A file that is already gone makes remove return false and is not counted.
    if (std::filesystem::remove(entry.path(), error) && !error) ++deleted;
  }
  return deleted;
}

}  // namespace quatrima::diagnostics
