/*
 * Loads avatar pictures from memory, disk or network, in that order, with coroutines on the loop
 * that leave file and hash work to workers. A load is answered from memory, joins a running fetch
 * of the same path, or starts one that reads the disk store and falls back to a download. Checked
 * bytes are stored, remembered and returned. A session with a token and a readable endpoint must
 * be configured first, or loads give null. Changing it raises a generation counter; running
 * coroutines compare their own copy after waiting and give up once it differs.
 */
#include "app/services/profile_avatar_cache/profile_avatar_cache.h"

#include <libsoup/soup.h>

#include "app/services/update/update_http.h"
#include "toolkit/async/run_on_worker.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using avatar_cache::AvatarPath;

constexpr std::size_t kBodyPiece = 65'536;
constexpr qtk::Duration kResponseLimit = 15s;
constexpr qtk::Duration kChunkLimit = 30s;
// The pauses end a stalled download; the whole transfer only needs some bound.
constexpr qtk::Duration kWholeLimit = 1h;

// The content check hashes up to 10 MiB: on a worker, never on the loop.
qtk::Future<bool> validOnWorker(const AvatarPath& path, const ui::ImageBytesRef& bytes) {
  // The lambda holds its own copy of the path and a share of the bytes, so both last until the
  // worker is done. bytes must not be null.
  return qtk::runOnWorker([path, bytes] { return avatar_cache::validAvatarBytes(path, *bytes); });
}

}  // namespace

ProfileAvatarCache& ProfileAvatarCache::instance() {
  static const std::shared_ptr<ProfileAvatarCache> one = make(createAvatarCacheStorage());
  return *one;
}

std::shared_ptr<ProfileAvatarCache> ProfileAvatarCache::make(std::shared_ptr<AvatarCacheStorage> storage) {
  // The constructor is private, so make_shared cannot reach it. A shared owner is required,
  // because load() calls shared_from_this().
  return std::shared_ptr<ProfileAvatarCache>(new ProfileAvatarCache(std::move(storage)));
}

bool ProfileAvatarCache::accepts(std::string_view path) { return avatar_cache::parseAvatarPath(path).has_value(); }

void ProfileAvatarCache::configure(const AvatarServer& server, const std::string& token,
                                   const std::optional<std::string>& accountId) {
  Session next;
  next.base = avatar_cache::avatarServerBase(server.endpoint);
  next.trustedRootPem = server.trustedRootPem;
  next.token = token;
  if (next.base) next.scope = avatar_cache::avatarScopeKey(*next.base, accountId);
  // Configuring the same session again changes nothing, so remembered pictures and running loads
  // survive it.
  if (next.base == session_.base && next.token == session_.token && next.scope == session_.scope &&
      next.trustedRootPem == session_.trustedRootPem) {
    return;
  }
  session_ = std::move(next);
  // The HTTP session was built for the old root certificate; a download still running keeps its
  // own share of it.
  http_.reset();
  ++generation_;
  memory_.clear();
  memoryIndex_.clear();
  memoryBytes_ = 0;
  // Emptied so that a new load of the same path starts afresh instead of joining one that will end
  // with null.
  inFlight_.clear();
}

qtk::Future<ui::ImageBytesRef> ProfileAvatarCache::load(const std::string& path) {
  if (!accepts(path) || session_.token.empty() || !session_.base) return qtk::Future<ui::ImageBytesRef>::ready(nullptr);
  if (const auto hit = memoryIndex_.find(path); hit != memoryIndex_.end()) {
    // Moves the entry to the most recently used end. splice keeps list iterators valid, so the
    // index needs no update.
    memory_.splice(memory_.end(), memory_, hit->second);
    return qtk::Future<ui::ImageBytesRef>::ready(hit->second->second);
  }
  if (const auto running = inFlight_.find(path); running != inFlight_.end()) return running->second;
  auto fetching = fetch(shared_from_this(), path, generation_, session_);
  // A fetch that ended without waiting has already left nothing behind to join.
  if (!fetching.isReady()) inFlight_[path] = fetching;
  return fetching;
}

qtk::Future<ui::ImageBytesRef> ProfileAvatarCache::fetch(std::shared_ptr<ProfileAvatarCache> self, std::string path,
                                                         std::uint64_t generation, Session session) {
  // load() has already accepted the path, so the optional holds a value. self keeps the cache
  // alive across every wait below.
  const AvatarPath parts = *avatar_cache::parseAvatarPath(path);
  if (session.scope) {
    ui::ImageBytesRef stored;
    try {
      auto reading = self->storage_->read(*session.scope, parts.fileName);
      stored = co_await reading;
    } catch (const std::exception&) {
      stored = nullptr;  // an unreadable store is a store without the file
    }
    // A stale fetch leaves without calling finished(): configure() has emptied inFlight_, and an
    // entry there now would belong to a newer load.
    if (self->generation_ != generation) co_return nullptr;
    if (stored) {
      auto checking = validOnWorker(parts, stored);
      const bool valid = co_await checking;
      if (self->generation_ != generation) co_return nullptr;
      if (valid) {
        // Nothing is awaited between these two calls, so a later load finds the picture in memory
        // with no gap in which it would fetch again.
        self->remember(path, stored);
        self->finished(path, generation);
        co_return stored;
      }
      // Not the picture its name promises: replaced by a fresh download.
      try {
        auto removing = self->storage_->remove(*session.scope, parts.fileName);
        co_await removing;
      } catch (const std::exception&) {
      }
      if (self->generation_ != generation) co_return nullptr;
    }
  }

  ui::ImageBytesRef downloaded;
  try {
    auto downloading = download(self, path, generation, session);
    downloaded = co_await downloading;
  } catch (const std::exception&) {
    // A failed download takes the same way out as bytes that fail the check: the in-flight entry
    // goes and the next load tries again.
    downloaded = nullptr;
  }
  if (self->generation_ != generation) co_return nullptr;
  bool valid = false;
  if (downloaded) {
    auto checking = validOnWorker(parts, downloaded);
    valid = co_await checking;
    if (self->generation_ != generation) co_return nullptr;
  }
  if (!valid) {
    self->finished(path, generation);
    co_return nullptr;
  }
  if (session.scope) {
    try {
      // The write is awaited before the picture is remembered, so loads that joined this one wait
      // for the disk as well.
      auto writing = self->storage_->write(*session.scope, parts.fileName, downloaded);
      co_await writing;
    } catch (const std::exception&) {
      // Still shown: a disk that cannot keep it only costs a download next time.
    }
    if (self->generation_ != generation) co_return nullptr;
  }
  self->remember(path, downloaded);
  self->finished(path, generation);
  co_return downloaded;
}

qtk::Future<ui::ImageBytesRef> ProfileAvatarCache::download(std::shared_ptr<ProfileAvatarCache> self, std::string path,
                                                            std::uint64_t generation, Session session) {
  update::HttpGetLimits limits;
  limits.maxBytes = avatar_cache::kMaxPictureBytes;
  limits.responseLimit = kResponseLimit;
  limits.pauseLimit = kChunkLimit;
  limits.wholeLimit = kWholeLimit;
  // httpSession() builds from session_, not from the session passed in, so it is asked for before
  // the first wait, while the two still agree. The local share keeps it alive if configure()
  // resets http_ meanwhile.
  const std::shared_ptr<SoupSession> http = self->httpSession();
  auto opening = update::BoundedHttpGet::openOn(http, session.base->resolve(path), limits,
                                                {{avatar_cache::kSessionHeader, session.token}});
  const std::shared_ptr<update::BoundedHttpGet> get = co_await opening;
  auto bytes = std::make_shared<ui::ImageBytes>();
  // A declared length merely saves regrowing the buffer; the body ends at an empty piece, not at
  // this count.
  if (get->declaredLength()) bytes->reserve(static_cast<std::size_t>(*get->declaredLength()));
  while (true) {
    auto reading = get->read(kBodyPiece);
    const std::string piece = co_await reading;
    // A new session wants nothing of this one: the transfer ends with `get`.
    if (self->generation_ != generation) co_return nullptr;
    if (piece.empty()) break;
    bytes->insert(bytes->end(), piece.begin(), piece.end());
  }
  co_return bytes;
}

std::shared_ptr<SoupSession> ProfileAvatarCache::httpSession() {
  // Made once and reused by later downloads until configure() drops it.
  if (!http_) http_ = update::newHttpSession(session_.trustedRootPem);
  return http_;
}

void ProfileAvatarCache::remember(const std::string& path, ui::ImageBytesRef bytes) {
  // An older entry for the path goes first, so its bytes are not counted twice and the index never
  // points at a stale node.
  if (const auto known = memoryIndex_.find(path); known != memoryIndex_.end()) {
    memoryBytes_ -= known->second->second->size();
    memory_.erase(known->second);
    memoryIndex_.erase(known);
  }
  // Makes room before adding: with 60 entries one is dropped, so the count stays at 60. With
  // 31,000,000 bytes held, a picture of 1,000,000 would pass the 31,457,280 limit, so the oldest
  // go until it fits. Checked pictures are at most 10 MiB, so one always fits an empty cache.
  while (!memory_.empty() && (memory_.size() >= avatar_cache::kMaxMemoryEntries ||
                              memoryBytes_ + bytes->size() > avatar_cache::kMaxMemoryBytes)) {
    memoryBytes_ -= memory_.front().second->size();
    // The key is read from the front node, so the index entry must go before the node does.
    memoryIndex_.erase(memory_.front().first);
    memory_.pop_front();
  }
  // The size is taken before bytes is moved into the list.
  memoryBytes_ += bytes->size();
  memory_.emplace_back(path, std::move(bytes));
  memoryIndex_[path] = std::prev(memory_.end());
}

void ProfileAvatarCache::finished(const std::string& path, std::uint64_t generation) {
  // The comparison keeps a load of an older session from erasing a newer load's entry for the same
  // path.
  if (generation == generation_) inFlight_.erase(path);
}

}  // namespace quatrima
