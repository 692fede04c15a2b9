// One instance per user: the lock, the private folder, and reading hand-overs within limits.
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "app/platform/single_instance.h"
#include "support/loop_pump.h"
#include "support/temp_folder.h"
#include "toolkit/async/scheduler.h"

namespace quatrima::platform {
namespace {

using namespace std::chrono_literals;
using Kind = HandOver::Kind;
namespace fs = std::filesystem;

// `{"arguments":[...]}` whose one argument nests `levels` lists deep.
std::string nestedHandOver(std::size_t levels) {
  return R"({"arguments":[)" + std::string(levels, '[') + std::string(levels, ']') + "]}";
}

TEST(HandOverTest, MessagesAreReadStrictly) {
  const struct {
    std::string bytes;
    Kind kind;
    bool show;
    std::vector<std::string> arguments;
    bool showsWindow;
  } cases[] = {
      {R"({"show":true,"arguments":[]})", Kind::Apply, true, {}, true},
      {R"({"show":false,"arguments":[]})", Kind::Apply, false, {}, false},
      {R"({"show":false,"arguments":["--startup-tray"]})", Kind::Apply, false, {"--startup-tray"}, true},
      {R"({"show":"yes"})", Kind::Apply, false, {}, false},
      {R"({"show":true,"arguments":null})", Kind::Apply, true, {}, true},
      {R"({"arguments":[5,null,"ayşe",true]})", Kind::Apply, false, {"5", "null", "ayşe", "true"}, true},
      {R"([1,2])", Kind::Ignore, false, {}, false},
      {R"("show")", Kind::Ignore, false, {}, false},
      {R"({"arguments":"quatrima://join/ABC1234"})", Kind::Malformed, false, {}, true},
      {"not json", Kind::Malformed, false, {}, true},
      {"", Kind::Malformed, false, {}, true},
      {"{\"arguments\":[\"\xC3\x28\"]}", Kind::Malformed, false, {}, true},
      {std::string("{\"show\":true}\0", 14), Kind::Malformed, false, {}, true},
      // The object and the list count as two levels: 126 more reach the limit of 128.
      {nestedHandOver(126), Kind::Apply, false, {std::string(126, '[') + std::string(126, ']')}, true},
      {nestedHandOver(127), Kind::Malformed, false, {}, true},
      // Within the size limit, deep enough to exhaust a small stack when written out again.
      {nestedHandOver(32'700), Kind::Malformed, false, {}, true},
  };
  for (const auto& c : cases) {
    const HandOver read = readHandOver(c.bytes);
    EXPECT_EQ(read.kind, c.kind) << c.bytes;
    EXPECT_EQ(read.show, c.show) << c.bytes;
    EXPECT_EQ(read.arguments, c.arguments) << c.bytes;
    EXPECT_EQ(read.showsWindow(), c.showsWindow) << c.bytes;
  }
}

TEST(HandOverTest, SecondInstanceWritesCompactJsonWithShowFirst) {
  EXPECT_EQ(encodeHandOver(true, {}), R"({"show":true,"arguments":[]})");
  EXPECT_EQ(encodeHandOver(false, {"--startup-tray"}), R"({"show":false,"arguments":["--startup-tray"]})");
}

TEST(PrivateInstanceFolderTest, OnlyAFolderOfThisUserClosedToOthersIsUsed) {
  test::TempFolder base;
  const fs::path made = privateInstanceFolderIn(base.path());
  ASSERT_EQ(made, base.path() / "quatrima");
  struct stat info {};
  ASSERT_EQ(::stat(made.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A folder left open to others is closed again.
  ::chmod(made.c_str(), 0777);
  ASSERT_EQ(privateInstanceFolderIn(base.path()), made);
  ::stat(made.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A link planted under the name is refused, so is a plain file.
  const fs::path planted = base.path() / "planted";
  fs::create_directory(planted);
  fs::create_directory_symlink(base.path() / "elsewhere", planted / "quatrima");
  EXPECT_TRUE(privateInstanceFolderIn(planted).empty());
  const fs::path file = base.path() / "file";
  fs::create_directory(file);
  std::ofstream(file / "quatrima") << "not a folder";
  EXPECT_TRUE(privateInstanceFolderIn(file).empty());
}

// Sets (or with nullptr unsets) an environment variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Without a runtime folder the shared temporary folder is no place for the lock: another user
// can take the name first, which left the program running without one. The user's own cache
// folder serves instead.
TEST(PrivateInstanceFolderTest, WithoutARuntimeFolderTheLockLivesInTheUsersCache) {
  test::TempFolder base;
  const fs::path temporary = base.path() / "tmp";
  fs::create_directory(temporary);
  // Someone else's folder under the name the lock used to take there.
  fs::create_directory(base.path() / "elsewhere");
  fs::create_directory_symlink(base.path() / "elsewhere", temporary / ("quatrima-" + std::to_string(::geteuid())));
  const ScopedVariable noRuntime("XDG_RUNTIME_DIR", nullptr);
  const ScopedVariable tmp("TMPDIR", temporary.c_str());
  const ScopedVariable home("HOME", (base.path() / "home").c_str());

  {
    const ScopedVariable cache("XDG_CACHE_HOME", (base.path() / "cache").c_str());
    const fs::path folder = privateInstanceFolder();
    ASSERT_EQ(folder, base.path() / "cache" / "quatrima");
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(claimSingleInstance(folder).outcome, SingleInstanceClaim::Outcome::Holder);
  }
  // Without a cache folder of its own: the one in the home folder.
  const ScopedVariable noCache("XDG_CACHE_HOME", nullptr);
  EXPECT_EQ(privateInstanceFolder(), base.path() / "home" / ".cache" / "quatrima");
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  qtk::ScopedVirtualScheduler time;
  test::TempFolder base;
  fs::path folder = privateInstanceFolderIn(base.path());
  std::vector<HandOver> received;

  std::unique_ptr<SingleInstanceServer> holder() {
    SingleInstanceClaim claim = claimSingleInstance(folder);
    EXPECT_EQ(claim.outcome, SingleInstanceClaim::Outcome::Holder);
    if (claim.server) claim.server->serve([this](const HandOver& handOver) { received.push_back(handOver); });
    return std::move(claim.server);
  }
};

TEST_F(SingleInstanceTest, TheLockIsHeldUntilTheHolderClosesAndAStaleSocketIsReplaced) {
  auto first = holder();
  EXPECT_EQ(claimSingleInstance(folder).outcome, SingleInstanceClaim::Outcome::AnotherInstance);
  first->close();
  // The socket file of a holder that ended without cleaning up does not block the next one.
  ASSERT_TRUE(g_file_set_contents((folder / "instance.sock").c_str(), "", 0, nullptr));
  auto second = holder();
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(handOverToRunningInstance(folder, encodeHandOver(true, {"quatrima://join/ABC1234"})));
  ASSERT_TRUE(test::pumpUntil([&] { return received.size() == 1; }, &time));
  EXPECT_EQ(received[0].kind, Kind::Apply);
  EXPECT_EQ(received[0].arguments, std::vector<std::string>{"quatrima://join/ABC1234"});
  EXPECT_TRUE(received[0].show);
}

TEST_F(SingleInstanceTest, NobodyListeningMeansTheHandOverFails) {
  EXPECT_FALSE(handOverToRunningInstance(folder, encodeHandOver(true, {})));
  EXPECT_FALSE(handOverToRunningInstance(fs::path(), encodeHandOver(true, {})));
}

TEST_F(SingleInstanceTest, OversizedAndEndlessHandOversAreRefused) {
  auto server = holder();
  // Larger than the limit, though valid JSON.
  const std::string huge = encodeHandOver(true, {std::string(kHandOverLimit, 'a')});
  ASSERT_TRUE(handOverToRunningInstance(folder, huge));
  ASSERT_TRUE(test::pumpUntil([&] { return received.size() == 1; }, &time));
  EXPECT_EQ(received[0].kind, Kind::Malformed);

  // A sender that never ends its message is cut off at the time limit.
  GSocketClient* client = g_socket_client_new();
  GSocketAddress* address = g_unix_socket_address_new((folder / "instance.sock").c_str());
  GSocketConnection* connection = g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
  ASSERT_NE(connection, nullptr);
  g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), "{\"show\":", 8, nullptr, nullptr,
                            nullptr);
  test::pumpFor(50ms, &time);
  EXPECT_EQ(received.size(), 1u);
  time.advance(kHandOverTimeLimit);
  ASSERT_TRUE(test::pumpUntil([&] { return received.size() == 2; }, &time));
  EXPECT_EQ(received[1].kind, Kind::Malformed);
  g_object_unref(connection);
  g_object_unref(address);
  g_object_unref(client);
}

std::size_t openDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

GSocketConnection* connectTo(const fs::path& folder) {
  GSocketClient* client = g_socket_client_new();
  GSocketAddress* address = g_unix_socket_address_new((folder / "instance.sock").c_str());
  GSocketConnection* connection = g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
  g_object_unref(address);
  g_object_unref(client);
  return connection;
}

// Senders that never finish hold a connection each for the time limit; only a few are read at
// once, the rest wait in the socket's queue instead of taking a descriptor each.
TEST_F(SingleInstanceTest, OnlyAFewConnectionsAreReadAtOnce) {
  auto server = holder();
  constexpr std::size_t kSenders = 24;
  const std::size_t before = openDescriptors();
  std::vector<GSocketConnection*> senders;
  for (std::size_t i = 0; i < kSenders; ++i) {
    senders.push_back(connectTo(folder));
    ASSERT_NE(senders.back(), nullptr);
    test::pumpFor(5ms, &time);
  }
  test::pumpFor(100ms, &time);
  const std::size_t accepted = openDescriptors() - before - kSenders;
  EXPECT_LE(accepted, kHandOversInProgress) << "descriptors taken by connections being read";
  EXPECT_TRUE(received.empty());

  // As the senders end, the waiting ones are read in turn; each ends in one hand-over.
  for (GSocketConnection* sender : senders) {
    g_io_stream_close(G_IO_STREAM(sender), nullptr, nullptr);
    g_object_unref(sender);
  }
  ASSERT_TRUE(test::pumpUntil([&] { return received.size() == kSenders; }, &time))
      << "hand-overs read: " << received.size() << " of " << kSenders;
}

// With no descriptor free, accepting fails at once and the socket stays readable: the holder
// waits before trying again instead of spinning the loop, and reads the hand-over once it can.
TEST_F(SingleInstanceTest, AtTheDescriptorLimitTheHolderWaitsAndLaterReadsTheHandOver) {
  auto server = holder();
  ASSERT_TRUE(handOverToRunningInstance(folder, encodeHandOver(true, {"quatrima://join/ABC1234"})));

  rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  const int lowestFree = ::dup(0);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit full = old;
  full.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &full), 0);
  int busyTurns = 0;
  while (busyTurns < 1000 && g_main_context_iteration(nullptr, FALSE)) ++busyTurns;
  ::setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_LT(busyTurns, 1000) << "the loop never went idle while no descriptor was free";
  EXPECT_TRUE(received.empty());

  time.advance(10s);
  ASSERT_TRUE(test::pumpUntil([&] { return received.size() == 1; }, &time)) << "the hand-over after the wait";
  EXPECT_EQ(received[0].arguments, std::vector<std::string>{"quatrima://join/ABC1234"});
}

}  // namespace
}  // namespace quatrima::platform
