// Running external programs (ffmpeg, arecord, notify-send, wl-paste, xdg-open...) by argument
// vector only: no shell ever sees the arguments, so file names and texts are passed literally.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/async/future.h"

namespace quatrima::platform {

struct ProcessOptions {
  // Written to the program's standard input, which is then closed; without it the program
  // reads from /dev/null.
  std::optional<std::string> stdinText;
  // The program is killed when it runs longer; nothing means no limit.
  std::optional<std::chrono::milliseconds> timeLimit;
};

struct ProcessResult {
  // The exit code, or minus the signal number when a signal ended the program.
  int exitStatus = -1;
  std::string stdoutText;  // raw bytes, not necessarily UTF-8
  std::string stderrText;
  bool timedOut = false;       // killed at the time limit (output up to then is kept)
  bool failedToStart = false;  // the program is missing or could not be executed
  std::string startError;      // why it did not start (technical text)

  bool succeeded() const { return !failedToStart && !timedOut && exitStatus == 0; }
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;

  // argv[0] is looked up in PATH unless it holds a '/'. Never fails: problems are in the result.
  virtual qtk::Future<ProcessResult> run(std::vector<std::string> argv, ProcessOptions options = {}) = 0;
  // Starts a program and forgets it (openers like xdg-open); its output is discarded.
  // False when it could not be started.
  virtual bool launchDetached(const std::vector<std::string>& argv) = 0;
};

// The real launcher, on GSubprocess; results arrive on the event loop.
class SubprocessLauncher final : public ProcessLauncher {
 public:
  qtk::Future<ProcessResult> run(std::vector<std::string> argv, ProcessOptions options = {}) override;
  bool launchDetached(const std::vector<std::string>& argv) override;
};

}  // namespace quatrima::platform
