// An advisory lock that serialises the read-merge-write of one file among processes.
#pragma once

#include <chrono>
#include <filesystem>

namespace quatrima::platform {

// Holds an exclusive flock on `lockFile` (created 0600 when missing, never deleted: deleting a
// lock file lets two processes lock two different files) for its lifetime. The lock belongs to
// the open file, so two holders in one process exclude each other too, and a holder that dies
// releases it with its descriptors: no stale lock can outlive a crash.
class ExclusiveFileLock {
 public:
  // Waits up to `patience` for the lock. Throws FileWriteError when the lock file cannot be
  // opened or another holder keeps the lock longer (a stopped process, say), so that a caller
  // reports a failed save instead of hanging.
  ExclusiveFileLock(const std::filesystem::path& lockFile, std::chrono::milliseconds patience);
  ~ExclusiveFileLock();
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace quatrima::platform
