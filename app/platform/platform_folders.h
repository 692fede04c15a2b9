// Where the app keeps its own data, where received files go, and where scratch files live.
#pragma once

#include <filesystem>
#include <string>

namespace quatrima::platform {

// The inputs the folder rules depend on. Kept apart from the process environment so the rules
// can be checked with any combination of set and unset variables.
struct FolderSources {
  std::string xdgDataHome;      // $XDG_DATA_HOME, empty when unset
  std::string home;             // $HOME, else the account's home folder
  std::string userDownloadDir;  // the XDG user folder DOWNLOAD, empty when none is configured
  std::string tmpDir;           // the system's temporary folder

  // Read now from the environment (and the XDG user-dirs configuration).
  static FolderSources fromProcess();
};

// Resolves the three folders from given sources. Every accessor creates its folder when it is
// missing (best effort: a folder that cannot be created is still returned, and the write that
// needs it reports the failure).
class PlatformFolders {
 public:
  explicit PlatformFolders(FolderSources sources = FolderSources::fromProcess());

  // $XDG_DATA_HOME/QUATRIMA, else ~/.local/share/QUATRIMA.
  std::filesystem::path applicationSupport() const;
  // The XDG download folder, else ~/Downloads.
  std::filesystem::path downloads() const;
  std::filesystem::path temporary() const;

 private:
  FolderSources sources_;
};

// The same folders for the running process, resolved on every call.
std::filesystem::path applicationSupportDirectory();
std::filesystem::path downloadsDirectory();
std::filesystem::path temporaryDirectory();

}  // namespace quatrima::platform
