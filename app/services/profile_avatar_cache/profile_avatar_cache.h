// Profile pictures the server stores itself, addressed by content ("/profile-avatars/" + the
// SHA-256 of the bytes + "." + the format), turned into their bytes: from a small memory cache
// (least recently used out first), else from this account's folder on disk, else by a download
// from the server's HTTP origin with the session token. Every array handed out hashed to its
// path's digest and carries its format's signature, so no cached or downloaded file can show a
// different picture or something that is not one. Failures of any kind give null, and nothing
// is remembered about them: the next load tries again.
//
// One cache serves the process (instance()); the client points it at its session whenever the
// session token changes, and every avatar view loads through it. Loop thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/services/profile_avatar_cache/avatar_cache_rules.h"
#include "app/services/profile_avatar_cache/avatar_cache_storage.h"
#include "app/ui_logic/data_url_image_cache.h"
#include "toolkit/async/future.h"

typedef struct _SoupSession SoupSession;

namespace quatrima {

// The server the session runs on.
struct AvatarServer {
  std::string endpoint;                  // the WebSocket endpoint
  std::filesystem::path trustedRootPem;  // the one root its TLS trusts; empty: the system's
};

class ProfileAvatarCache : public std::enable_shared_from_this<ProfileAvatarCache> {
 public:
  // The cache of the process, on the disk store under the application support folder.
  static ProfileAvatarCache& instance();
  // Tests make their own over a store of their choice.
  static std::shared_ptr<ProfileAvatarCache> make(std::shared_ptr<AvatarCacheStorage> storage);

  // Whether `path` names a stored picture the cache can load.
  static bool accepts(std::string_view path);

  // Scopes the cache to the server, the token (empty: signed out, loads give null) and the
  // account (none or empty: nothing is kept on disk). When any of them changed, the memory and
  // the running loads are dropped; loads that began before complete with null.
  void configure(const AvatarServer& server, const std::string& token, const std::optional<std::string>& accountId);

  // The picture's bytes, or null: the path not accepted, no session, or the picture not had.
  // A memory hit is ready at once; a load of a path already loading joins that load.
  qtk::Future<ui::ImageBytesRef> load(const std::string& path);

  // What tests look at.
  std::uint64_t generation() const { return generation_; }
  std::size_t memoryEntries() const { return memory_.size(); }
  std::size_t memoryBytes() const { return memoryBytes_; }
  bool remembers(const std::string& path) const { return memoryIndex_.count(path) != 0; }
  const std::optional<std::string>& scopeKey() const { return session_.scope; }

 private:
  explicit ProfileAvatarCache(std::shared_ptr<AvatarCacheStorage> storage) : storage_(std::move(storage)) {}

  // What a load started under and keeps to, whatever configure does meanwhile.
  struct Session {
    std::optional<avatar_cache::AvatarServerBase> base;
    std::filesystem::path trustedRootPem;
    std::string token;
    std::optional<std::string> scope;
  };

  static qtk::Future<ui::ImageBytesRef> fetch(std::shared_ptr<ProfileAvatarCache> self, std::string path,
                                              std::uint64_t generation, Session session);
  static qtk::Future<ui::ImageBytesRef> download(std::shared_ptr<ProfileAvatarCache> self, std::string path,
                                                 std::uint64_t generation, Session session);
  // The HTTP session of the current server, made on first use.
  std::shared_ptr<SoupSession> httpSession();
  void remember(const std::string& path, ui::ImageBytesRef bytes);
  // The load of `path` has ended: a later load starts a new one.
  void finished(const std::string& path, std::uint64_t generation);

  std::shared_ptr<AvatarCacheStorage> storage_;
  Session session_;
  std::shared_ptr<SoupSession> http_;
  std::uint64_t generation_ = 0;
  // Least recently used first.
  std::list<std::pair<std::string, ui::ImageBytesRef>> memory_;
  std::unordered_map<std::string, std::list<std::pair<std::string, ui::ImageBytesRef>>::iterator> memoryIndex_;
  std::size_t memoryBytes_ = 0;
  std::map<std::string, qtk::Future<ui::ImageBytesRef>> inFlight_;
};

}  // namespace quatrima
