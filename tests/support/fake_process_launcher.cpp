/*
 * Stands in for running processes: each call is recorded first, then answered from tables keyed by
 * the program, argv's first element. A held program stays pending until releaseHeld(), otherwise
 * the next scripted result is used, otherwise the default.
 */
#include "tests/support/platform_doubles.h"

namespace quatrima::platform {

qtk::Future<ProcessResult> FakeProcessLauncher::run(std::vector<std::string> argv, ProcessOptions options) {
  // Copied before argv is moved into the record.
  const std::string program = argv.empty() ? std::string() : argv.front();
  calls_.push_back({std::move(argv), std::move(options), false});
  if (auto held = held_.find(program); held != held_.end()) {
    held->second.emplace_back();
    return held->second.back().future();
  }
  auto queue = scripted_.find(program);
  if (queue == scripted_.end() || queue->second.empty()) {
    return qtk::Future<ProcessResult>::ready(defaultResult_);
  }
  ProcessResult result = std::move(queue->second.front());
  queue->second.pop_front();
  return qtk::Future<ProcessResult>::ready(std::move(result));
}

bool FakeProcessLauncher::launchDetached(const std::vector<std::string>& argv) {
  calls_.push_back({argv, {}, true});
  if (argv.empty()) return false;
  auto found = detachedStarts_.find(argv.front());
  // A program without an entry counts as started.
  return found == detachedStarts_.end() || found->second;
}

void FakeProcessLauncher::releaseHeld() {
  // Emptied before completing, so a run() made meanwhile is not held and cannot alter the map
  // being walked.
  auto held = std::move(held_);
  held_.clear();
  for (auto& [program, runs] : held) {
    for (auto& run : runs) run.complete(defaultResult_);
  }
}

void FakeProcessLauncher::enqueueResult(const std::string& program, ProcessResult result) {
  scripted_[program].push_back(std::move(result));
}

}  // namespace quatrima::platform
