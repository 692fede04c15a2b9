#include "app/platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "app/platform/atomic_file.h"

namespace quatrima::platform {

ExclusiveFileLock::ExclusiveFileLock(const std::filesystem::path& lockFile,
                                     std::chrono::milliseconds patience) {
  fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    throw FileWriteError("cannot open the lock file " + lockFile.string() + ": " +
                         std::generic_category().message(errno));
  }
  // Holders keep the lock for one small read and write, so polling finds it free quickly; a
  // blocking flock could not give up. This is a wait on another process, not loop time.
  const auto giveUpAt = std::chrono::steady_clock::now() + patience;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if ((error != EWOULDBLOCK && error != EINTR) || std::chrono::steady_clock::now() >= giveUpAt) {
      ::close(fd_);
      fd_ = -1;
      throw FileWriteError("cannot lock " + lockFile.string() + ": " +
                           (error == EWOULDBLOCK ? std::string("another process keeps it locked")
                                                 : std::generic_category().message(error)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

ExclusiveFileLock::~ExclusiveFileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
}

}  // namespace quatrima::platform
