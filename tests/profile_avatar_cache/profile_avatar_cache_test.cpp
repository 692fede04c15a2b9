// The avatar cache against the fake server's HTTP on loopback, over a disk store in a temporary
// folder: memory, disk and server in that order, joined loads, failures that keep nothing, the
// memory's limits, and a new session dropping the old one's loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "app/services/profile_avatar_cache/profile_avatar_cache.h"
#include "support/fake_server.h"
#include "support/loop_pump.h"
#include "support/raw_http_server.h"
#include "support/temp_folder.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using avatar_cache::sha256Hex;

// Bytes that pass as a PNG: the signature, then `fill` repeated up to `size`.
std::vector<std::uint8_t> fakePng(const std::string& fill, std::size_t size = 64) {
  // The index runs on from the signature: with "bir" the ninth byte is fill[8 % 3], an 'r', then
  // 'b', 'i' and so on. `fill` must not be empty, as the remainder would divide by zero. Another
  // `fill` gives other bytes, and so another digest and path.
  std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  while (bytes.size() < size) bytes.push_back(static_cast<std::uint8_t>(fill[bytes.size() % fill.size()]));
  return bytes;
}

// A picture's address is the digest of its content, so a test can state a path whose bytes don't
// fit only by pairing it with another body.
std::string pathOf(const std::vector<std::uint8_t>& bytes, const std::string& format = "png") {
  return "/profile-avatars/" + sha256Hex(bytes) + "." + format;
}

std::vector<std::uint8_t> fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ProfileAvatarCacheTest : public ::testing::Test {
 protected:
  // The picture served at its own path; the path.
  std::string serve(const std::vector<std::uint8_t>& bytes, const std::string& format = "png") {
    const std::string path = pathOf(bytes, format);
    server.serveHttp(path, 200, std::string(bytes.begin(), bytes.end()));
    return path;
  }

  // Repeating the call with equal arguments acts as a reconnect. An empty token with no account
  // signs out.
  void signIn(ProfileAvatarCache& into, const std::string& token = "token-a",
              const std::optional<std::string>& account = std::string("user-1")) {
    into.configure(AvatarServer{server.url(), {}}, token, account);
  }

  // When the wait runs out the helper reports it and gives null, instead of asking an unfinished
  // future for its result.
  ui::ImageBytesRef loaded(ProfileAvatarCache& from, const std::string& path) {
    auto loading = from.load(path);
    EXPECT_TRUE(test::pumpUntil([&] { return loading.isReady(); })) << "the load of " << path << " never ended";
    return loading.isReady() ? loading.get() : nullptr;
  }
  ui::ImageBytesRef loaded(const std::string& path) { return loaded(*cache, path); }

  std::size_t requestsFor(const std::string& path) const {
    std::size_t count = 0;
    for (const auto& request : server.httpRequests()) count += request.path == path ? 1 : 0;
    return count;
  }

  // Needs a session with an account, because value() throws without a scope, and a path the parser
  // accepts, as its result is dereferenced unchecked. The scope is read at the time of the call,
  // so the answer changes with the account signed in.
  fs::path diskFile(const std::string& path) const {
    return storage->file(cache->scopeKey().value(), avatar_cache::parseAvatarPath(path)->fileName);
  }

  // The order matters here as well: root comes from the folder, the store from root, and the cache
  // from the store.
  test::TempFolder folder;
  test::FakeServer server;
  fs::path root = folder.path() / "profile-cache-v2";
  std::shared_ptr<FileAvatarCacheStorage> storage =
      std::make_shared<FileAvatarCacheStorage>(root, avatar_cache::kMaxDiskBytes);
  std::shared_ptr<ProfileAvatarCache> cache = ProfileAvatarCache::make(storage);
};

TEST_F(ProfileAvatarCacheTest, APictureComesFromTheServerThenFromMemoryThenFromDisk) {
  const auto picture = fakePng("bir");
  const std::string path = serve(picture);
  signIn(*cache);

  const ui::ImageBytesRef first = loaded(path);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, picture);
  ASSERT_EQ(server.httpRequests().size(), 1u);
  EXPECT_TRUE(server.httpRequests()[0].sessionHeader);
  EXPECT_EQ(fileBytes(diskFile(path)), picture);  // root / scope / "<digest>.png"
  EXPECT_EQ(diskFile(path).parent_path().parent_path(), root);

  // A memory hit is ready at once, with the very same array.
  auto again = cache->load(path);
  // No pumping between the call and this check: a memory hit gives a finished future.
  ASSERT_TRUE(again.isReady());
  // This compares pointers, not contents: memory hands out the shared array itself.
  EXPECT_EQ(again.get(), first);

  // The next run of the app finds it on disk.
  auto nextRun = ProfileAvatarCache::make(std::make_shared<FileAvatarCacheStorage>(root, avatar_cache::kMaxDiskBytes));
  // The new cache starts with empty memory, but the same server and account give the same scope
  // and therefore the same folder on disk.
  signIn(*nextRun);
  const ui::ImageBytesRef fromDisk = loaded(*nextRun, path);
  ASSERT_NE(fromDisk, nullptr);
  EXPECT_EQ(*fromDisk, picture);
  // A picture found on disk is taken into memory too, and the count of requests stays at one.
  EXPECT_TRUE(nextRun->remembers(path));
  EXPECT_EQ(requestsFor(path), 1u);

  // A stored file that is not the picture its name says is replaced by a fresh download.
  { std::ofstream(diskFile(path), std::ios::binary | std::ios::trunc) << "bozuk"; }
  // A third cache is needed because the second one has the picture in memory and would not look at
  // the damaged file. "bozuk" does not hash to the name, so the file is passed over, the picture
  // is requested a second time and the file is written anew.
  auto thirdRun = ProfileAvatarCache::make(std::make_shared<FileAvatarCacheStorage>(root, avatar_cache::kMaxDiskBytes));
  signIn(*thirdRun);
  const ui::ImageBytesRef repaired = loaded(*thirdRun, path);
  ASSERT_NE(repaired, nullptr);
  EXPECT_EQ(*repaired, picture);
  EXPECT_EQ(requestsFor(path), 2u);
  EXPECT_EQ(fileBytes(diskFile(path)), picture);
}

TEST_F(ProfileAvatarCacheTest, LoadsOfOnePathWhileItLoadsShareOneDownload) {
  const std::string path = serve(fakePng("ortak"));
  signIn(*cache);
  // Nothing is pumped between the two calls, so the second one finds the first still loading. Both
  // must end with the same array, from one request.
  auto first = cache->load(path);
  auto second = cache->load(path);
  ASSERT_TRUE(test::pumpUntil([&] { return first.isReady() && second.isReady(); })) << "both loads ending";
  ASSERT_NE(first.get(), nullptr);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(requestsFor(path), 1u);
}

TEST_F(ProfileAvatarCacheTest, AFailedLoadGivesNothingKeepsNothingAndIsTriedAgain) {
  std::vector<std::uint8_t> tooLarge(avatar_cache::kMaxPictureBytes + 1, 'x');
  // Puts the PNG signature over the first eight bytes, so that size remains the only fault. The
  // temporary vector lives until the end of the statement, long enough for the copy.
  std::copy_n(fakePng("x").begin(), 8, tooLarge.begin());
  const std::vector<std::uint8_t> text = {'<', 'h', 't', 'm', 'l', '>'};
  struct Case {
    const char* name;
    std::string path;
    int status;
    std::vector<std::uint8_t> body;
  };
  // Each row breaks one rule and keeps the others. The bodies sent with 404, 302 and 500 do hash
  // to their paths, so only the status can refuse them; the "<html>" row has the right digest and
  // fails on its signature.
  const std::vector<Case> cases = {
      {"not on the server", pathOf(fakePng("yok")), 404, fakePng("yok")},
      {"a redirect, not followed", pathOf(fakePng("yonlendirme")), 302, fakePng("yonlendirme")},
      {"a server error", pathOf(fakePng("hata")), 500, fakePng("hata")},
      {"another picture's bytes", pathOf(fakePng("bu")), 200, fakePng("baska")},
      {"bytes of the digest that are not a picture", pathOf(text), 200, text},
      {"a picture named as another format", pathOf(fakePng("gif"), "gif"), 200, fakePng("gif")},
      {"one byte over 10 MiB", pathOf(tooLarge), 200, tooLarge},
  };
  signIn(*cache);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.serveHttp(c.path, c.status, std::string(c.body.begin(), c.body.end()));
    EXPECT_EQ(loaded(c.path), nullptr);
    EXPECT_FALSE(cache->remembers(c.path));
    EXPECT_FALSE(fs::exists(diskFile(c.path)));
    // The second load must reach the server again, which makes two requests per row. A remembered
    // failure would leave the count at one.
    EXPECT_EQ(loaded(c.path), nullptr);
    EXPECT_EQ(requestsFor(c.path), 2u);  // nothing was remembered about the failure
  }

  // Exactly 10 MiB is still a picture.
  std::vector<std::uint8_t> largest(tooLarge.begin(), tooLarge.end() - 1);
  const std::string path = serve(largest);
  const ui::ImageBytesRef bytes = loaded(path);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes->size(), avatar_cache::kMaxPictureBytes);
}

TEST_F(ProfileAvatarCacheTest, WithoutASessionOrWithAPathItRefusesNothingIsAsked) {
  const auto picture = fakePng("oturum");
  const std::string path = serve(picture);
  std::string upper = path;
  // "/profile-avatars/" is 17 characters long and the digest 64, so positions 17 up to 81 cover
  // the digest alone and leave ".png" in lower case.
  std::transform(upper.begin() + 17, upper.begin() + 81, upper.begin() + 17, ::toupper);
  // The upper-case path is served as well, so a request for it would succeed; the empty request
  // list at the end then shows that the cache itself refused it.
  server.serveHttp(upper, 200, std::string(picture.begin(), picture.end()));

  auto beforeSignIn = cache->load(path);
  ASSERT_TRUE(beforeSignIn.isReady());
  EXPECT_EQ(beforeSignIn.get(), nullptr);
  signIn(*cache);
  for (const std::string& refused : {upper, path + "?v=1", "/profile-avatars/" + std::string(64, 'a') + ".jpg"}) {
    auto loading = cache->load(refused);
    ASSERT_TRUE(loading.isReady()) << refused;
    EXPECT_EQ(loading.get(), nullptr);
  }
  signIn(*cache, "", std::nullopt);  // signed out
  auto afterSignOut = cache->load(path);
  ASSERT_TRUE(afterSignOut.isReady());
  EXPECT_EQ(afterSignOut.get(), nullptr);
  // Gives a request that was sent by mistake the time to reach the server before the list is
  // checked.
  test::pumpFor(50ms);
  EXPECT_TRUE(server.httpRequests().empty());
}

TEST_F(ProfileAvatarCacheTest, ANewSessionEmptiesTheMemoryAndDropsTheLoadsOfTheOldOne) {
  const std::string kept = serve(fakePng("kalan"));
  signIn(*cache);
  const std::uint64_t generation = cache->generation();
  ASSERT_NE(loaded(kept), nullptr);

  signIn(*cache);  // the same session again (a reconnect): nothing changes
  // The generation stands for the session: it holds still on a reconnect and goes up by one with
  // each real change, be it the account or the token.
  EXPECT_EQ(cache->generation(), generation);
  EXPECT_TRUE(cache->remembers(kept));

  // Another account has a scope of its own on disk: the picture is downloaded for it again.
  const std::optional<std::string> scope = cache->scopeKey();
  signIn(*cache, "token-a", std::string("user-2"));
  EXPECT_EQ(cache->generation(), generation + 1);
  EXPECT_EQ(cache->memoryEntries(), 0u);
  EXPECT_NE(cache->scopeKey(), scope);
  ASSERT_NE(loaded(kept), nullptr);
  // The first account's file is in that account's folder and is not looked at for the second,
  // hence another request for the same picture.
  EXPECT_EQ(requestsFor(kept), 2u);
  // A new token empties the memory too.
  signIn(*cache, "token-b", std::string("user-2"));
  EXPECT_EQ(cache->generation(), generation + 2);
  EXPECT_EQ(cache->memoryEntries(), 0u);
  EXPECT_EQ(cache->memoryBytes(), 0u);
}

TEST_F(ProfileAvatarCacheTest, ALoadRunningWhenTheSessionChangesEndsWithNothingAndKeepsNothing) {
  // A server that answers at once but sends the body only when the test drips it.
  const auto picture = fakePng("geciken");
  const std::string path = pathOf(picture);
  test::RawHttpServer slow;
  // The answer announces all 64 bytes but brings just the 8 of the signature. The load therefore
  // hangs in the middle of its download until the test drips the other 56.
  slow.answerWith("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(picture.size()) + "\r\n\r\n" +
                  std::string(picture.begin(), picture.begin() + 8));
  const AvatarServer slowServer{"ws://127.0.0.1:" + std::to_string(slow.port()) + "/ws", {}};
  cache->configure(slowServer, "token-a", "user-1");
  // Worked out before the token changes. Server and account stay the same, so the scope does too,
  // and this one path serves for both the stale load and the fresh one.
  const fs::path file = diskFile(path);

  auto stale = cache->load(path);
  ASSERT_TRUE(test::pumpUntil([&] { return slow.requestCount() == 1; })) << "the download starting";
  cache->configure(slowServer, "token-b", "user-1");
  // The rest arrives after the change and completes a valid picture, so what refuses it is the
  // session it was asked for in, not its content.
  slow.drip(std::string(picture.begin() + 8, picture.end()));
  ASSERT_TRUE(test::pumpUntil([&] { return stale.isReady(); })) << "the stale load ending";
  EXPECT_EQ(stale.get(), nullptr);
  // Leaves time for a late write to memory or disk to show up, so that the checks below don't pass
  // merely by being early.
  test::pumpFor(50ms);
  EXPECT_FALSE(cache->remembers(path));
  EXPECT_EQ(cache->memoryEntries(), 0u);
  EXPECT_FALSE(fs::exists(file));

  // The new session loads it afresh.
  auto fresh = cache->load(path);
  // Still waiting, so neither memory nor disk had the picture, and the new session did not take
  // over the old one's download.
  EXPECT_FALSE(fresh.isReady());
  ASSERT_TRUE(test::pumpUntil([&] { return slow.requestCount() == 2; })) << "the new download starting";
  slow.drip(std::string(picture.begin() + 8, picture.end()));
  ASSERT_TRUE(test::pumpUntil([&] { return fresh.isReady(); })) << "the new load ending";
  ASSERT_NE(fresh.get(), nullptr);
  EXPECT_EQ(*fresh.get(), picture);
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(ProfileAvatarCacheTest, WithoutAnAccountPicturesStayInMemoryOnly) {
  const std::string path = serve(fakePng("hafiza"));
  signIn(*cache, "token-a", std::nullopt);
  EXPECT_EQ(cache->scopeKey(), std::nullopt);
  ASSERT_NE(loaded(path), nullptr);
  EXPECT_TRUE(cache->remembers(path));
  // The disk store needs a scope and there is none without an account, so not even its root folder
  // is made.
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(ProfileAvatarCacheTest, MemoryKeepsTheMostRecentlyUsedWithinSixtyPicturesAnd30MiB) {
  signIn(*cache, "token-a", std::nullopt);
  std::vector<std::string> paths;
  // 61 pictures, one more than the memory holds.
  for (int i = 0; i <= 60; ++i) paths.push_back(serve(fakePng("resim-" + std::to_string(i))));
  for (int i = 0; i < 60; ++i) ASSERT_NE(loaded(paths[i]), nullptr) << i;
  EXPECT_TRUE(cache->load(paths[0]).isReady());  // a hit: now the most recently used
  // The first 60 filled the memory, and the hit on picture 0 made picture 1 the least recently
  // used. Picture 60 therefore pushes out picture 1, and the count stays at 60.
  ASSERT_NE(loaded(paths[60]), nullptr);
  EXPECT_EQ(cache->memoryEntries(), 60u);
  EXPECT_TRUE(cache->remembers(paths[0]));
  EXPECT_FALSE(cache->remembers(paths[1]));
  EXPECT_TRUE(cache->remembers(paths[60]));

  // Bytes: three of 8 MiB fit in 30 MiB, a fourth pushes out the least recently used.
  std::vector<std::string> large;
  // 8 << 20 is 8,388,608 bytes. Three make 25,165,824, under the 31,457,280 of 30 MiB; four make
  // 33,554,432. The small pictures from above were used earlier and weigh 64 bytes each, so
  // dropping them does not make room, and the first large one has to go as well.
  for (int i = 0; i < 4; ++i) large.push_back(serve(fakePng("buyuk-" + std::to_string(i), 8 << 20)));
  for (const std::string& path : large) ASSERT_NE(loaded(path), nullptr);
  EXPECT_FALSE(cache->remembers(large[0]));
  EXPECT_TRUE(cache->remembers(large[1]) && cache->remembers(large[2]) && cache->remembers(large[3]));
  EXPECT_LE(cache->memoryBytes(), avatar_cache::kMaxMemoryBytes);
}

}  // namespace
}  // namespace quatrima
