#include "app/services/profile_avatar_cache/avatar_cache_storage.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "app/platform/atomic_file.h"
#include "app/platform/platform_folders.h"
#include "app/services/profile_avatar_cache/avatar_cache_rules.h"
#include "toolkit/async/run_on_worker.h"

namespace quatrima {
namespace {

namespace fs = std::filesystem;

// The whole file, or null when it is missing, unreadable or too large to be a picture (a file
// that large is deleted). A read makes the file the most recently used.
ui::ImageBytesRef readStoredFile(const fs::path& file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  if (error) return nullptr;
  if (size > avatar_cache::kMaxPictureBytes) {
    fs::remove(file, error);
    return nullptr;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  auto bytes = std::make_shared<ui::ImageBytes>(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size));
  if (static_cast<std::uintmax_t>(in.gcount()) != size || in.peek() != std::char_traits<char>::eof()) return nullptr;
  fs::last_write_time(file, fs::file_time_type::clock::now(), error);
  return bytes;
}

struct CachedFile {
  fs::path path;
  std::uintmax_t size = 0;
  fs::file_time_type used;
};

// Deletes the least recently used pictures until the tree is within `maxBytes`, never `kept`.
// Only files named like pictures count: anything else under the folder is not the cache's.
void evict(const fs::path& root, const fs::path& kept, std::uintmax_t maxBytes) {
  std::vector<CachedFile> files;
  std::uintmax_t total = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const fs::directory_entry& entry = *it;
    std::error_code statError;
    if (!entry.is_regular_file(statError) || entry.is_symlink(statError)) continue;
    if (!avatar_cache::isStorageName(entry.path().filename().string(), true)) continue;
    CachedFile file{entry.path(), entry.file_size(statError), entry.last_write_time(statError)};
    if (statError) continue;
    total += file.size;
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(), [](const CachedFile& a, const CachedFile& b) { return a.used < b.used; });
  for (const CachedFile& file : files) {
    if (total <= maxBytes) break;
    if (file.path == kept) continue;
    std::error_code removeError;
    if (fs::remove(file.path, removeError) && !removeError) total -= file.size;
  }
}

fs::path keyFile(const fs::path& root, const std::string& scope, const std::string& name) {
  if (!avatar_cache::isStorageName(scope, false) || !avatar_cache::isStorageName(name, true)) {
    throw AvatarCacheKeyError();
  }
  return root / scope / name;
}

}  // namespace

FileAvatarCacheStorage::FileAvatarCacheStorage(fs::path root, std::uintmax_t maxBytes)
    : root_(std::move(root)), maxBytes_(maxBytes) {}

fs::path FileAvatarCacheStorage::file(const std::string& scope, const std::string& name) const {
  return keyFile(root_, scope, name);
}

// Each operation checks its key on the worker, so a refused key fails the returned future like
// any other failure of the operation.
qtk::Future<ui::ImageBytesRef> FileAvatarCacheStorage::read(std::string scope, std::string name) {
  return qtk::runOnFileWorker([root = root_, scope = std::move(scope), name = std::move(name)] {
    return readStoredFile(keyFile(root, scope, name));
  });
}

qtk::Future<void> FileAvatarCacheStorage::write(std::string scope, std::string name, ui::ImageBytesRef bytes) {
  if (!bytes || bytes->size() > maxBytes_) return qtk::Future<void>::ready();
  return writes_.enqueue([root = root_, scope = std::move(scope), name = std::move(name), bytes, maxBytes = maxBytes_] {
    return qtk::runOnFileWorker([root, scope, name, bytes, maxBytes] {
      const fs::path path = keyFile(root, scope, name);
      fs::create_directories(path.parent_path());
      platform::writeFileAtomically(
          path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      evict(root, path, maxBytes);
    });
  });
}

qtk::Future<void> FileAvatarCacheStorage::remove(std::string scope, std::string name) {
  return qtk::runOnFileWorker([root = root_, scope = std::move(scope), name = std::move(name)] {
    std::error_code ignored;
    fs::remove(keyFile(root, scope, name), ignored);
  });
}

std::shared_ptr<AvatarCacheStorage> createAvatarCacheStorage() {
  return std::make_shared<FileAvatarCacheStorage>(platform::applicationSupportDirectory() / avatar_cache::kDiskFolder,
                                                  avatar_cache::kMaxDiskBytes);
}

}  // namespace quatrima
