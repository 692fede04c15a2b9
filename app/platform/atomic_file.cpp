/*
 * Replaces a file so that other processes see either the old contents or the complete new ones.
 * The data goes to a temporary file beside the target, is flushed and closed, and is then renamed
 * over it. TempFile deletes the temporary file if any step throws. Files left by a process that
 * died midway are found later by the shared name prefix.
 */
#include "app/platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace quatrima::platform {
namespace {

std::string describeErrno(const std::string& what, const std::filesystem::path& path, int error) {
  return what + " " + path.string() + ": " + std::generic_category().message(error);
}

// Owns the descriptor and the name on disk. fd_ is -1 once closed, and renamed_ tells the
// destructor that nothing is left to delete. Call writeAll, syncAndClose and renameOver in that
// order.
class TempFile {
 public:
  explicit TempFile(const std::filesystem::path& target) {
    // Placed in the target's own folder because rename cannot cross file systems.
    const std::string pattern = (target.parent_path() / atomicWriteTempPrefix(target)).string() + "XXXXXX";
    // mkostemp overwrites the six X characters in place, so it needs a writable, null-terminated
    // buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fd_ = ::mkostemp(buffer.data(), O_CLOEXEC);  // created 0600
    if (fd_ < 0) throw FileWriteError(describeErrno("cannot create a temporary file for", target, errno));
    path_ = buffer.data();
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void writeAll(std::string_view contents) {
    while (!contents.empty()) {
      const ssize_t written = ::write(fd_, contents.data(), contents.size());
      if (written < 0) {
        // Interrupted by a signal before anything was written, so the same bytes are tried again.
        if (errno == EINTR) continue;
        throw FileWriteError(describeErrno("cannot write", path_, errno));
      }
      // write may take only part of the data; the loop goes on with the rest.
      contents.remove_prefix(static_cast<size_t>(written));
    }
  }

  void syncAndClose() {
    // Flushed before the rename; otherwise a power cut could leave the target's name on incomplete
    // data.
    if (::fsync(fd_) != 0) throw FileWriteError(describeErrno("cannot flush", path_, errno));
    const int fd = fd_;
    // Cleared before closing so that the destructor cannot close the same number again, even when
    // close reports an error.
    fd_ = -1;
    if (::close(fd) != 0) throw FileWriteError(describeErrno("cannot close", path_, errno));
  }

  void renameOver(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      throw FileWriteError(describeErrno("cannot replace", target, errno));
    }
    renamed_ = true;
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
  bool renamed_ = false;
};

// Makes the rename itself durable; without it a power cut can bring the old directory entry back.
void syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Not reported, because the target has already been replaced by now.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string atomicWriteTempPrefix(const std::filesystem::path& target) {
  return target.filename().string() + ".tmp-";
}

void writeFileAtomically(const std::filesystem::path& target, std::string_view contents,
                         const std::function<void(const std::filesystem::path&)>& beforeRename) {
  TempFile temp(target);
  temp.writeAll(contents);
  temp.syncAndClose();
  // The hook sees the finished, closed file. If it throws, the temporary file is deleted and the
  // target stays untouched.
  if (beforeRename) beforeRename(temp.path());
  temp.renameOver(target);
  syncFolder(target.parent_path());
}

void removeAtomicWriteLeftovers(const std::filesystem::path& target,
                                std::chrono::seconds minimumAge) {
  const std::string prefix = atomicWriteTempPrefix(target);
  // File times come from the file system's clock, so the age is judged on that clock too.
  const auto changedBefore = std::filesystem::file_time_type::clock::now() - minimumAge;
  std::error_code error;
  try {
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), error)) {
      const std::string name = entry.path().filename().string();
      // The 6 matches the characters mkostemp fills in: for "a.json", "a.json.tmp-x1Y2z3"
      // qualifies.
      if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
      const auto changed = std::filesystem::last_write_time(entry.path(), error);
      // A younger file may belong to a write still in progress, so it is kept.
      if (!error && changed <= changedBefore) std::filesystem::remove(entry.path(), error);
    }
  } catch (const std::filesystem::filesystem_error&) {
    // Leftovers are only clutter; failing to list them must not stop the caller.
  }
}

}  // namespace quatrima::platform
