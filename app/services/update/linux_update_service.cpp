/*
 * Turns a checked artifact description into a package handed to the desktop.
 * downloadAndOpenLinuxDeb rejects bad input first, then makes the private folder, awaits the
 * verified download and only afterwards starts an opener. The folder is the unit of cleanup: a
 * failed download or check removes it whole, and once the package has been verified it is kept.
 */
#include "app/services/update/linux_update_service.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "app/platform/process_launcher.h"
#include "app/services/update/update_errors.h"

namespace quatrima::update {
namespace {

// A new folder only the user can enter (mkdtemp creates it with mode 0700).
std::filesystem::path makeUpdateFolder(const std::string& home) {
  const std::filesystem::path downloads = std::filesystem::path(home) / "Downloads";
  std::error_code error;
  std::filesystem::create_directories(downloads, error);
  // mkdtemp replaces the trailing X's with its unique characters.
  std::string pattern = (downloads / kUpdateFolderPrefix).string();
  pattern.append("XXXXXX");
  // A failed create_directories short-circuits here, so mkdtemp runs only when the parent exists.
  // On success mkdtemp has rewritten pattern in place, which makes it the real path to return.
  if (error || ::mkdtemp(pattern.data()) == nullptr) throw UpdateError(update_text::kFolderNotCreated);
  return pattern;
}

}  // namespace

qtk::Future<std::filesystem::path> downloadAndOpenLinuxDeb(LinuxUpdateArtifact artifact,
                                                           UpdateProgressCallback onProgress, UpdateConfig config) {
  config = config.resolved();
  // These checks come before any folder is made, so a refused call leaves nothing on disk.
  if (artifact.kind != LinuxInstallKind::deb) throw UpdateError(update_text::kDebRequired);
  LinuxUpdateArtifact::validate(artifact, config);
  if (!config.home || config.home->empty()) throw UpdateError(update_text::kNoDownloadsFolder);

  const std::filesystem::path folder = makeUpdateFolder(*config.home);
  const std::filesystem::path file = folder / kPackageFileName;
  std::exception_ptr failure;
  auto downloading = downloadUpdateToFile(PackageDownload{artifact.url, artifact.sha256, file, config}, onProgress);
  try {
    co_await downloading;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Nothing partial or unverified stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::rethrow_exception(failure);
  }

  if (onProgress) onProgress({UpdatePhase::installing, 0, std::nullopt});
  const std::vector<std::vector<std::string>> openers = {{"xdg-open", file.string()},
                                                         {"gio", "open", file.string()}};
  for (const auto& opener : openers) {
    auto opening = config.launcher->run(opener);
    const platform::ProcessResult result = co_await opening;
    if (result.succeeded()) co_return file;
  }
  // Reached only when neither opener succeeded. The path follows the prefix so that the user can
  // find the kept package.
  throw UpdateError(update_text::kInstallerFailedPrefix + file.string());
}

}  // namespace quatrima::update
