// The avatar cache's disk store alone: least recently used files go first once the tree passes
// its limit (a read counts as a use, the file just written stays, foreign files are neither
// counted nor touched), keys outside the name pattern never reach the disk, oversized files.
#include <gtest/gtest.h>

#include <fstream>

#include "app/services/profile_avatar_cache/avatar_cache_storage.h"
#include "support/loop_pump.h"
#include "support/temp_folder.h"

namespace quatrima {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kScopeA(64, 'a');
const std::string kScopeB(64, 'b');
// One digit repeated 64 times passes the store's name pattern as long as it is a lower-case hex
// digit, so each digit gives a distinct valid file.
std::string fileName(char digit) { return std::string(64, digit) + ".png"; }

// Each byte is 7, which is no picture in any format. The store keeps it all the same: it looks at
// names and sizes, not at the content.
ui::ImageBytesRef bytesOfSize(std::size_t size) { return std::make_shared<ui::ImageBytes>(size, 7); }

// Returns false when the wait runs out, so a caller can stop before it asks an unfinished future
// for its result.
template <class T>
bool finish(qtk::Future<T>& future, const char* what) {
  const bool done = test::pumpUntil([&] { return future.isReady(); });
  EXPECT_TRUE(done) << what << " never ended";
  return done;
}

class AvatarCacheStorageTest : public ::testing::Test {
 protected:
  void write(const std::string& scope, const std::string& name, std::size_t size) {
    auto writing = storage.write(scope, name, bytesOfSize(size));
    if (finish(writing, "the write")) {
      EXPECT_FALSE(writing.hasError()) << name;
    }
  }
  // Null stands for a timeout, an error and a missing file alike. A test that has to tell these
  // apart looks at the future itself, as the one on refused keys does.
  ui::ImageBytesRef read(const std::string& scope, const std::string& name) {
    auto reading = storage.read(scope, name);
    if (!finish(reading, "the read") || reading.hasError()) return nullptr;
    return reading.get();
  }
  bool stored(const std::string& scope, const std::string& name) const { return fs::exists(root / scope / name); }
  // Sets the file's modification time, which the store goes by when it looks for the least
  // recently used file. A negative offset lies in the past.
  void usedAt(const std::string& scope, const std::string& name, fs::file_time_type::duration fromNow) {
    fs::last_write_time(root / scope / name, fs::file_time_type::clock::now() + fromNow);
  }

  test::TempFolder folder;
  fs::path root = folder.path() / "profile-cache-v2";
  // 250 bytes hold two files of 100 but not three, which keeps the sums below easy to follow. The
  // store is built from root, so it has to stay below it.
  FileAvatarCacheStorage storage{root, 250};
};

TEST_F(AvatarCacheStorageTest, WritesEvictTheLeastRecentlyUsedAcrossScopesButNeverTheNewFile) {
  write(kScopeA, fileName('1'), 100);
  write(kScopeB, fileName('2'), 100);
  usedAt(kScopeA, fileName('1'), -300s);
  usedAt(kScopeB, fileName('2'), -200s);
  // File 1 was the older of the two, by 300 s against 200 s. The read renews its time and so makes
  // file 2 the next to go.
  ASSERT_NE(read(kScopeA, fileName('1')), nullptr);  // now the most recently used
  { std::ofstream(root / kScopeA / "notlar.txt") << std::string(1000, 'n'); }
  { std::ofstream(root / kScopeA / (fileName('9') + ".part")) << std::string(1000, 'p'); }

  // 300 bytes pass the limit of 250; dropping file 2, in the other scope, brings the tree to 200.
  // The two foreign files of 1000 bytes would have pushed out everything else had they counted.
  write(kScopeA, fileName('3'), 100);
  EXPECT_TRUE(stored(kScopeA, fileName('1')));
  EXPECT_FALSE(stored(kScopeB, fileName('2')));
  EXPECT_TRUE(stored(kScopeA, fileName('3')));
  EXPECT_TRUE(stored(kScopeA, "notlar.txt"));
  EXPECT_TRUE(stored(kScopeA, fileName('9') + ".part"));

  // Larger than the whole store: not kept at all.
  write(kScopeA, fileName('4'), 251);
  // The helper expects no error from a write, so leaving out a file that is too large is a quiet
  // outcome and not a failure.
  EXPECT_FALSE(stored(kScopeA, fileName('4')));

  // The new file is never the one evicted, even when it looks the oldest.
  usedAt(kScopeA, fileName('1'), 1h);
  // With times in the future on the old files, the one written next looks the oldest. Its 200
  // bytes make 400 in all; removing file 1 leaves 300, still over 250, so file 3 must go too.
  usedAt(kScopeA, fileName('3'), 2h);
  write(kScopeB, fileName('5'), 200);
  EXPECT_TRUE(stored(kScopeB, fileName('5')));
  EXPECT_FALSE(stored(kScopeA, fileName('1')));
  EXPECT_FALSE(stored(kScopeA, fileName('3')));
  const auto back = read(kScopeB, fileName('5'));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(*back, *bytesOfSize(200));
}

TEST_F(AvatarCacheStorageTest, KeysOutsideThePatternNeverReachTheDisk) {
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"..", fileName('1')},
      {kScopeA, "../" + fileName('1')},
      {kScopeA, "../../escaped.png"},
      {kScopeA, std::string(64, '1') + ".jpg"},
      {kScopeA + ".png", fileName('1')},
      {std::string(64, 'A'), fileName('1')},
  };
  for (const auto& [scope, name] : keys) {
    SCOPED_TRACE(scope + "/" + name);
    // The path helper throws at once, while write and read carry the refusal in their future.
    EXPECT_THROW(storage.file(scope, name), AvatarCacheKeyError);
    auto writing = storage.write(scope, name, bytesOfSize(10));
    ASSERT_TRUE(finish(writing, "the refused write"));
    EXPECT_TRUE(writing.hasError());
    auto reading = storage.read(scope, name);
    ASSERT_TRUE(finish(reading, "the refused read"));
    EXPECT_TRUE(reading.hasError());
  }
  // Not even the root folder exists: the keys are refused before a folder is made, and building
  // the store makes none either.
  EXPECT_FALSE(fs::exists(root));
  EXPECT_FALSE(fs::exists(folder.path() / "escaped.png"));

  // Missing files are simply not there.
  EXPECT_EQ(read(kScopeA, fileName('1')), nullptr);
  auto removing = storage.remove(kScopeA, fileName('1'));
  ASSERT_TRUE(finish(removing, "the removal"));
  // Removing what is not there counts as done, so callers need not check first.
  EXPECT_FALSE(removing.hasError());
}

TEST_F(AvatarCacheStorageTest, AStoredFileOverTenMebibytesIsDeletedUnread) {
  const fs::path file = root / kScopeA / fileName('1');
  fs::create_directories(file.parent_path());
  { std::ofstream create(file); }
  // Gives the file its length without writing the content: 10 × 1,048,576 + 1, one byte over 10
  // MiB.
  fs::resize_file(file, 10'485'761);
  EXPECT_EQ(read(kScopeA, fileName('1')), nullptr);
  EXPECT_FALSE(stored(kScopeA, fileName('1')));
}

}  // namespace
}  // namespace quatrima
