// One instance per user: the lock, the private folder, and reading hand-overs within limits.
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/stat.h>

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
  const fs::path made = privateInstanceFolderIn(base.path(), false);
  ASSERT_EQ(made, base.path() / "quatrima");
  struct stat info {};
  ASSERT_EQ(::stat(made.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A folder left open to others is closed again.
  ::chmod(made.c_str(), 0777);
  ASSERT_EQ(privateInstanceFolderIn(base.path(), false), made);
  ::stat(made.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A link planted under the name is refused, so is a plain file.
  const fs::path elsewhere = base.path() / "elsewhere";
  fs::create_directory(elsewhere);
  fs::create_directory_symlink(elsewhere, base.path() / ("quatrima-" + std::to_string(::geteuid())));
  EXPECT_TRUE(privateInstanceFolderIn(base.path(), true).empty());
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  qtk::ScopedVirtualScheduler time;
  test::TempFolder base;
  fs::path folder = privateInstanceFolderIn(base.path(), false);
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

}  // namespace
}  // namespace quatrima::platform
