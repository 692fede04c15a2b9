#include "app/platform/platform_folders.h"

#include <glib.h>

#include <cstdlib>

namespace quatrima::platform {
namespace {

constexpr const char* kAppFolderName = "QUATRIMA";

std::string envOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The XDG base-directory rules ignore relative paths: a relative value would make the app write
// wherever the current folder happens to be.
bool usableBase(const std::string& path) {
  return !path.empty() && g_path_is_absolute(path.c_str());
}

std::filesystem::path ensureFolder(std::filesystem::path folder) {
  // 0700: the data folder holds chat drafts and queued messages.
  g_mkdir_with_parents(folder.c_str(), 0700);
  return folder;
}

// Lexically normal and without a trailing separator, so "/home/u/" and "/home/u" compare equal.
std::filesystem::path normalised(const std::string& path) {
  std::filesystem::path result = std::filesystem::path(path).lexically_normal();
  if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
  return result;
}

}  // namespace

FolderSources FolderSources::fromProcess() {
  FolderSources sources;
  sources.xdgDataHome = envOrEmpty("XDG_DATA_HOME");
  sources.home = envOrEmpty("HOME");
  if (!usableBase(sources.home)) sources.home = g_get_home_dir();
  if (const char* download = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
    sources.userDownloadDir = download;
  }
  sources.tmpDir = g_get_tmp_dir();
  return sources;
}

PlatformFolders::PlatformFolders(FolderSources sources) : sources_(std::move(sources)) {}

std::filesystem::path PlatformFolders::applicationSupport() const {
  const std::filesystem::path base = usableBase(sources_.xdgDataHome)
                                         ? std::filesystem::path(sources_.xdgDataHome)
                                         : std::filesystem::path(sources_.home) / ".local" / "share";
  return ensureFolder(base / kAppFolderName);
}

std::filesystem::path PlatformFolders::downloads() const {
  // xdg-user-dirs marks a disabled folder by pointing it at the home folder itself.
  const bool configured = usableBase(sources_.userDownloadDir) &&
                          normalised(sources_.userDownloadDir) != normalised(sources_.home);
  return ensureFolder(configured ? std::filesystem::path(sources_.userDownloadDir)
                                 : std::filesystem::path(sources_.home) / "Downloads");
}

std::filesystem::path PlatformFolders::temporary() const {
  return ensureFolder(usableBase(sources_.tmpDir) ? std::filesystem::path(sources_.tmpDir)
                                                  : std::filesystem::path("/tmp"));
}

std::filesystem::path applicationSupportDirectory() { return PlatformFolders().applicationSupport(); }
std::filesystem::path downloadsDirectory() { return PlatformFolders().downloads(); }
std::filesystem::path temporaryDirectory() { return PlatformFolders().temporary(); }

}  // namespace quatrima::platform
