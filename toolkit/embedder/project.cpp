/*
 * Picks the app module's path in order: a non-empty environment override, the path set on the
 * project, then the default file name looked up beside the program.
 */
#include "toolkit/embedder/project.h"

#include <cstdlib>
#include <system_error>

#include "toolkit/embedder/app_entry.h"

namespace qtk {
namespace {

std::filesystem::path programDirectory() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path(error);
  return exe.parent_path();
}

}  // namespace

std::filesystem::path moduleBesideProgram(const std::string& fileName) {
  const auto dir = programDirectory();
  std::error_code error;
  if (auto beside = dir / fileName; std::filesystem::exists(beside, error)) return beside;
  // Returned without checking that it exists, so a missing module shows up only when the path is
  // used.
  return dir / "lib" / fileName;
}

std::filesystem::path Project::resolveAppModulePath() const {
  if (const char* overridePath = std::getenv("QTK_APP_MODULE"); overridePath && *overridePath) {
    return overridePath;
  }
  if (!appModulePath_.empty()) return appModulePath_;
  return moduleBesideProgram(kAppModuleFileName);
}

}  // namespace qtk
