#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/platform/atomic_file.h"
#include "app/platform/preference_store.h"
#include "tests/support/loop_pump.h"
#include "tests/support/temp_folder.h"
#include "toolkit/async/scheduler.h"
#include "tests/support/platform_doubles.h"

namespace quatrima::platform {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// What a store leaves beside its file: the file and the lock file that writers share.
const std::vector<std::string> kStoreFiles = {"preferences.json", "preferences.json.lock"};

std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class PreferenceStoreTest : public ::testing::Test {
 protected:
  // Waits for a flush, which completes through a worker thread and a post.
  void await(const qtk::Future<void>& done) {
    ASSERT_TRUE(test::pumpUntil([&] { return done.isReady(); }, &time_)) << "flush never completed";
    done.get();
  }

  json onDisk() { return json::parse(readFile(file_)); }

  qtk::ScopedVirtualScheduler time_;
  test::TempFolder folder_{"quatrima-prefs"};
  std::filesystem::path file_ = folder_.path() / "QUATRIMA" / "preferences.json";
};

TEST_F(PreferenceStoreTest, EveryKindOfValueSurvivesAReload) {
  const std::map<std::string, json> values = {
      {"quatrima_device_id", "ABCDEFGHJKLMNPQR"},
      {"onboarding_done", true},
      {"sound_stage_volume", 0.35},
      {"last_seen_ms", int64_t{1'715'000'000'123}},
      {"negative", -42},
      {"panel order", json::array({"sohbet", "üyeler", "ses"})},
      {"audio", {{"inputDevice", "USB Mikrofon"}, {"noiseSuppression", false}, {"gain", 1.5}}},
      {"cleared", nullptr},
      {"Türkçe anahtar: ğüşıöç İ", "çalışıyor"},
  };
  {
    JsonFilePreferenceStore store(file_);
    for (const auto& [key, value] : values) store.set(key, value);
    store.set("removed later", "x");
    store.remove("removed later");
    await(store.flush());
  }

  JsonFilePreferenceStore reloaded(file_);
  for (const auto& [key, value] : values) EXPECT_EQ(reloaded.get(key), value) << key;
  EXPECT_EQ(reloaded.keys().size(), values.size());
  EXPECT_FALSE(reloaded.contains("removed later"));
  EXPECT_FALSE(reloaded.setAsideFile().has_value());

  EXPECT_EQ(reloaded.getString("quatrima_device_id"), "ABCDEFGHJKLMNPQR");
  EXPECT_EQ(reloaded.getBool("onboarding_done"), true);
  EXPECT_EQ(reloaded.getInt("last_seen_ms"), 1'715'000'000'123);
  EXPECT_EQ(reloaded.getDouble("sound_stage_volume"), 0.35);
  EXPECT_EQ(reloaded.getDouble("negative"), -42.0);
  EXPECT_EQ(reloaded.getStringList("panel order"), (std::vector<std::string>{"sohbet", "üyeler", "ses"}));
  // A value of another kind reads as missing rather than being coerced.
  EXPECT_EQ(reloaded.getInt("sound_stage_volume"), std::nullopt);
  EXPECT_EQ(reloaded.getString("onboarding_done"), std::nullopt);
  EXPECT_EQ(reloaded.getStringList("audio"), std::nullopt);
  EXPECT_EQ(reloaded.getBool("missing"), std::nullopt);
}

TEST_F(PreferenceStoreTest, InvalidUtf8DoesNotBlockLaterSaves) {
  {
    JsonFilePreferenceStore store(file_);
    store.set("draft", std::string("yar\xff\xfe" "m"));
    store.set("after", 1);
    await(store.flush());
  }
  JsonFilePreferenceStore reloaded(file_);
  EXPECT_EQ(reloaded.getInt("after"), 1);
  EXPECT_EQ(reloaded.getString("draft"), "yar\xEF\xBF\xBD\xEF\xBF\xBDm");
}

TEST_F(PreferenceStoreTest, CrashBeforeTheRenameLeavesTheOldFile) {
  {
    JsonFilePreferenceStore store(file_);
    store.set("theme", "koyu");
    await(store.flush());
  }
  const std::string before = readFile(file_);

  // Dies after the new contents were fully written to the temporary file, before the replace.
  EXPECT_THROW(writeFileAtomically(file_, R"({"theme":"açık"})",
                                   [](const std::filesystem::path&) { throw FileWriteError("crash"); }),
               FileWriteError);
  EXPECT_EQ(readFile(file_), before);
  EXPECT_EQ(folderEntries(file_.parent_path()), kStoreFiles);

  // A real crash also leaves a half-written temporary file behind; a later start removes it
  // once it is old enough that no live writer can own it.
  const auto leftover = file_.parent_path() / (atomicWriteTempPrefix(file_) + "a1B2c3");
  writeFile(leftover, R"({"theme":"aç)");
  std::filesystem::last_write_time(leftover, std::filesystem::file_time_type::clock::now() - 1h);
  JsonFilePreferenceStore reloaded(file_);
  EXPECT_EQ(reloaded.getString("theme"), "koyu");
  EXPECT_FALSE(std::filesystem::exists(leftover));
}

TEST_F(PreferenceStoreTest, FailedSaveIsReportedAndRetriedWithEverything) {
  JsonFilePreferenceStore store(file_);
  store.set("a", 1);
  await(store.flush());

  // The folder turns into a file: no temporary file can be created there, even as root.
  const auto folder = file_.parent_path();
  const auto moved = folder_.path() / "moved";
  std::filesystem::rename(folder, moved);
  writeFile(folder, "not a folder");

  store.set("b", 2);
  auto failed = store.flush();
  ASSERT_TRUE(test::pumpUntil([&] { return failed.isReady(); }, &time_));
  EXPECT_THROW(failed.get(), FileWriteError);
  EXPECT_EQ(store.getInt("b"), 2);  // still held in memory

  std::filesystem::remove(folder);
  std::filesystem::rename(moved, folder);
  await(store.flush());
  EXPECT_EQ(onDisk(), (json{{"a", 1}, {"b", 2}}));
}

TEST_F(PreferenceStoreTest, UnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
  const std::vector<std::string> unreadable = {"{\"theme\": \"koy", "[1, 2, 3]", "\"text\"", "", "\xff\xfe{}"};
  time_.setWallTime(std::chrono::sys_days{std::chrono::year{2024} / 3 / 9} + 14h + 5min + 7s);
  std::filesystem::create_directories(file_.parent_path());
  for (size_t i = 0; i < unreadable.size(); ++i) {
    SCOPED_TRACE(i);
    writeFile(file_, unreadable[i]);

    JsonFilePreferenceStore store(file_);
    EXPECT_TRUE(store.keys().empty());
    // Several failures within one second each get their own name; none overwrites another.
    const std::string expectedName =
        "preferences.json.corrupt-20240309T140507Z" + (i == 0 ? std::string() : "-" + std::to_string(i));
    ASSERT_EQ(store.setAsideFile(), file_.parent_path() / expectedName);
    EXPECT_EQ(readFile(*store.setAsideFile()), unreadable[i]);
    EXPECT_FALSE(std::filesystem::exists(file_));

    store.set("fresh", true);
    await(store.flush());
    EXPECT_EQ(onDisk(), (json{{"fresh", true}}));
    std::filesystem::remove(file_);
  }
}

TEST_F(PreferenceStoreTest, RapidSetsEndWithTheNewestOnDiskInOrder) {
  JsonFilePreferenceStore store(file_);
  std::vector<int> diskSeenByFlush;
  std::vector<qtk::Future<void>> flushes;
  for (int i = 1; i <= 60; ++i) {
    store.set("counter", i);
    store.set("text", "değer " + std::to_string(i));
    if (i % 7 == 0) {
      auto flushed = store.flush();
      // Once a flush completes, the disk holds at least what was set before it.
      flushed.then([&, i](const qtk::Future<void>&) {
        const int onDiskNow = onDisk()["counter"].get<int>();
        EXPECT_GE(onDiskNow, i);
        diskSeenByFlush.push_back(onDiskNow);
      });
      flushes.push_back(flushed);
    }
    // Let some writes start while later sets keep coming.
    if (i % 5 == 0) time_.runUntilIdle();
  }
  await(store.flush());
  ASSERT_TRUE(test::pumpUntil([&] { return diskSeenByFlush.size() == flushes.size(); }, &time_));
  EXPECT_TRUE(std::is_sorted(diskSeenByFlush.begin(), diskSeenByFlush.end()));
  EXPECT_EQ(onDisk(), (json{{"counter", 60}, {"text", "değer 60"}}));
  EXPECT_EQ(folderEntries(file_.parent_path()), kStoreFiles);
}

TEST_F(PreferenceStoreTest, WriteQueuedBeforeTheStoreIsDestroyedStillLands) {
  qtk::Future<void> flushed;
  {
    JsonFilePreferenceStore store(file_);
    store.set("last", "kaydedildi");
    flushed = store.flush();
  }
  await(flushed);
  EXPECT_EQ(onDisk(), (json{{"last", "kaydedildi"}}));
}

// At exit the loop has stopped: a write queued for the next loop turn would never start.
TEST_F(PreferenceStoreTest, ChangesStillUnsavedAtDestructionAreWrittenWithoutTheLoop) {
  {
    JsonFilePreferenceStore store(file_);
    store.set("volume", 70);
    await(store.flush());
    store.set("volume", 35);
    store.set("draft", "yarım kalan");
  }
  EXPECT_EQ(onDisk(), (json{{"volume", 35}, {"draft", "yarım kalan"}}));
  time_.runUntilIdle();  // the write queued earlier finds nothing left to do
  EXPECT_EQ(onDisk(), (json{{"volume", 35}, {"draft", "yarım kalan"}}));
  EXPECT_EQ(folderEntries(file_.parent_path()), kStoreFiles);
}

TEST_F(PreferenceStoreTest, ChangesMadeDuringARunningWriteLandAfterItWhenTheStoreIsGone) {
  qtk::Future<void> flushed;
  {
    JsonFilePreferenceStore store(file_);
    store.set("counter", 1);
    time_.runUntilIdle();  // the write of 1 now runs on a worker
    store.set("counter", 2);
    flushed = store.flush();
  }
  await(flushed);
  EXPECT_EQ(onDisk(), (json{{"counter", 2}}));
  EXPECT_EQ(folderEntries(file_.parent_path()), kStoreFiles);
}

// At exit the loop has stopped while a write may still run on a worker: the changes made behind
// it must not wait for a follow-up that would never start.
TEST_F(PreferenceStoreTest, ChangesBehindARunningWriteAreSavedByTheDestructorWithoutTheLoop) {
  qtk::Future<void> flushed;
  {
    JsonFilePreferenceStore store(file_);
    store.set("counter", 1);
    time_.runUntilIdle();  // the write of 1 now runs on a worker
    store.set("counter", 2);
    store.set("draft", "son hali");
    flushed = store.flush();
  }
  EXPECT_EQ(onDisk(), (json{{"counter", 2}, {"draft", "son hali"}}));
  await(flushed);  // the worker's late answer settles the flush without writing again
  EXPECT_EQ(onDisk(), (json{{"counter", 2}, {"draft", "son hali"}}));
}

TEST_F(PreferenceStoreTest, StartingRemovesOnlyTemporaryFilesOldEnoughToBeLeftovers) {
  std::filesystem::create_directories(file_.parent_path());
  const auto now = std::filesystem::file_time_type::clock::now();
  struct Case {
    const char* suffix;
    std::chrono::minutes age;
    bool kept;
  };
  // A young file may be another process's write in progress: removing it would fail that write.
  const Case cases[] = {{"Young1", 0min, true}, {"Young2", 9min, true}, {"Stale1", 11min, false},
                        {"Stale2", 24h, false}};
  for (const Case& c : cases) {
    const auto path = file_.parent_path() / (atomicWriteTempPrefix(file_) + c.suffix);
    writeFile(path, "{}");
    std::filesystem::last_write_time(path, now - c.age);
  }
  JsonFilePreferenceStore store(file_);
  for (const Case& c : cases) {
    EXPECT_EQ(std::filesystem::exists(file_.parent_path() / (atomicWriteTempPrefix(file_) + c.suffix)),
              c.kept)
        << c.suffix;
  }
}

// Starts the writer program: it sets "<prefix>0" ... on the same file, one save each.
pid_t startWriter(const std::filesystem::path& file, const std::string& prefix, int count) {
  const std::string program = QUATRIMA_BINARY_DIR "/tests/preference_store_writer";
  const std::string countText = std::to_string(count);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()),
                             const_cast<char*>(prefix.c_str()), const_cast<char*>(countText.c_str()),
                             nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

// The exit status of a finished child (-1 when it died otherwise); nothing while it still runs
// and `wait` is false. Waiting gives up after a minute: a stuck writer is killed, the test fails.
std::optional<int> exitStatusOf(pid_t pid, bool wait) {
  int status = 0;
  pid_t reaped = waitpid(pid, &status, WNOHANG);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (wait && reaped == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    reaped = waitpid(pid, &status, WNOHANG);
  }
  if (wait && reaped == 0) {
    ADD_FAILURE() << "writer process " << pid << " still running after 60 s; killed";
    kill(pid, SIGKILL);
    reaped = waitpid(pid, &status, 0);
  }
  if (reaped == 0) return std::nullopt;
  if (reaped != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two processes save their own keys into one file while a third keeps opening it: nobody's save
// fails, and in the end the file holds every key of both.
TEST_F(PreferenceStoreTest, ProcessesSharingTheFileKeepEachOthersKeys) {
  constexpr int kKeysEach = 60;
  {
    JsonFilePreferenceStore store(file_);
    store.set("shared_before", true);
    await(store.flush());
  }
  const pid_t first = startWriter(file_, "first_", kKeysEach);
  const pid_t second = startWriter(file_, "second_", kKeysEach);
  std::optional<int> firstStatus;
  for (int opened = 0; opened < 200 && !(firstStatus = exitStatusOf(first, false)); ++opened) {
    JsonFilePreferenceStore reader(file_);  // opening cleans up leftovers
  }
  if (!firstStatus) firstStatus = exitStatusOf(first, true);
  EXPECT_EQ(firstStatus, 0);
  EXPECT_EQ(exitStatusOf(second, true), 0);

  JsonFilePreferenceStore reloaded(file_);
  EXPECT_EQ(reloaded.getBool("shared_before"), true);
  for (int i = 0; i < kKeysEach; ++i) {
    EXPECT_EQ(reloaded.getInt("first_" + std::to_string(i)), i) << i;
    EXPECT_EQ(reloaded.getInt("second_" + std::to_string(i)), i) << i;
  }
  EXPECT_EQ(reloaded.keys().size(), 2u * kKeysEach + 1);
}

TEST(InMemoryPreferenceStoreTest, BehavesLikeTheFileStoreWithoutADisk) {
  qtk::ScopedVirtualScheduler time;
  InMemoryPreferenceStore store({{"volume", 0.8}});
  store.set("names", json::array({"a", "b"}));
  store.remove("volume");
  EXPECT_FALSE(store.contains("volume"));
  EXPECT_EQ(store.getStringList("names"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(store.flush().isReady());
}

}  // namespace
}  // namespace quatrima::platform
