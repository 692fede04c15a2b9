// What the view needs to start the app module: its arguments and where to find it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qtk {

// A module the program loads: `fileName` beside the program, else in the program's `lib/`
// folder (the installed layout).
std::filesystem::path moduleBesideProgram(const std::string& fileName);

class Project {
 public:
  Project() = default;

  void setEntrypointArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
  const std::vector<std::string>& entrypointArguments() const { return arguments_; }

  // The app module to load. Empty means: `libquatrima_app.so` beside the program, else in its
  // `lib/` folder. The environment variable QTK_APP_MODULE overrides both (used by the runner's
  // own tests to host a probe module).
  void setAppModulePath(std::filesystem::path path) { appModulePath_ = std::move(path); }
  std::filesystem::path resolveAppModulePath() const;

 private:
  std::vector<std::string> arguments_;
  std::filesystem::path appModulePath_;
};

}  // namespace qtk
