// The disk side of the profile avatar cache: one folder per account scope under
// "profile-cache-v2" in the application support folder, one file per picture named by its digest
// and format. Every key is checked against the storage's name pattern before it becomes a path.
// Reads refresh a file's modification time, and every write evicts the least recently used
// files once the whole tree passes its size limit. File work runs on the files worker pool;
// writes run one after another, so one write's eviction never races another's rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/ui_logic/data_url_image_cache.h"
#include "toolkit/async/future.h"
#include "toolkit/async/serial_chain.h"

namespace quatrima {

// A scope or file name that is not a digest (with a format, for a file): refused before it
// reaches the file system.
struct AvatarCacheKeyError : std::runtime_error {
  AvatarCacheKeyError() : std::runtime_error("Invalid avatar cache key") {}
};

class AvatarCacheStorage {
 public:
  virtual ~AvatarCacheStorage() = default;
  // The stored bytes, or null when no usable file is stored.
  virtual qtk::Future<ui::ImageBytesRef> read(std::string scope, std::string name) = 0;
  // Fails when the bytes could not be stored.
  virtual qtk::Future<void> write(std::string scope, std::string name, ui::ImageBytesRef bytes) = 0;
  // A file that is not there is not an error.
  virtual qtk::Future<void> remove(std::string scope, std::string name) = 0;
};

class FileAvatarCacheStorage final : public AvatarCacheStorage {
 public:
  // `root` is the "profile-cache-v2" folder; `maxBytes` bounds every file under it together.
  explicit FileAvatarCacheStorage(std::filesystem::path root, std::uintmax_t maxBytes);

  qtk::Future<ui::ImageBytesRef> read(std::string scope, std::string name) override;
  qtk::Future<void> write(std::string scope, std::string name, ui::ImageBytesRef bytes) override;
  qtk::Future<void> remove(std::string scope, std::string name) override;

  // Where a key's file is; throws AvatarCacheKeyError for a name outside the pattern.
  std::filesystem::path file(const std::string& scope, const std::string& name) const;

 private:
  std::filesystem::path root_;
  std::uintmax_t maxBytes_;
  qtk::SerialChain writes_;
};

// The store of this desktop: "profile-cache-v2" under the application support folder.
std::shared_ptr<AvatarCacheStorage> createAvatarCacheStorage();

}  // namespace quatrima
