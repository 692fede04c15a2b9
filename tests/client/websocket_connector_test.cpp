// Opening the WebSocket: plain and TLS against the fake server, trust of exactly one root.
#include <gtest/gtest.h>

#include "app/services/client/core/websocket_connector_io.h"
#include "tests/support/fake_server.h"
#include "tests/support/loop_pump.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"

namespace quatrima {
namespace {

using test::FakeServer;
using test::pumpUntil;

using SocketFuture = qtk::Future<std::shared_ptr<QuatrimaWebSocket>>;

class WebSocketConnectorTest : public ::testing::Test {
 protected:
  test::TempFolder folder;
  test::TestCertificates trusted = test::makeTestCertificates(folder.path(), "trusted");
  test::TestCertificates other = test::makeTestCertificates(folder.path(), "other");

  // The failure text of an attempt that must fail.
  static std::string failureOf(SocketFuture& future) {
    EXPECT_TRUE(pumpUntil([&] { return future.isReady(); }));
    try {
      future.get();
    } catch (const WebSocketOpenError& error) {
      return error.what();
    }
    ADD_FAILURE() << "the socket opened";
    return {};
  }

  std::shared_ptr<QuatrimaWebSocket> open(const std::string& url) {
    SocketFuture future = connectQuatrimaWebSocket(url, trusted.rootPem);
    EXPECT_TRUE(pumpUntil([&] { return future.isReady(); }));
    return future.get();
  }
};

TEST_F(WebSocketConnectorTest, ExchangesTextFramesOverPlainAndTls) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "wss" : "ws");
    test::FakeServerOptions options;
    if (tls) options = {trusted.serverChainPem, trusted.serverKeyPem};
    FakeServer server(options);
    server.onOpen([](test::FakeConnection& connection) { connection.sendText("hello"); });
    server.answer("ping", [](test::FakeConnection& connection, const nlohmann::json&) {
      connection.send({{"type", "pong"}});
    });

    auto socket = open(server.url());
    std::vector<std::string> received;
    auto subscription = socket->listen({[&](std::string_view text) { received.emplace_back(text); }, {}, {}});
    // A frame that arrived before anyone listened is kept and comes first.
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], "hello");
    EXPECT_TRUE(socket->sendText(R"({"type":"ping"})"));
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[1], R"({"type":"pong"})");
  }
}

TEST_F(WebSocketConnectorTest, RefusesACertificateUnderAnotherRoot) {
  FakeServer server({other.serverChainPem, other.serverKeyPem});
  SocketFuture future = connectQuatrimaWebSocket(server.url(), trusted.rootPem);
  EXPECT_NE(failureOf(future).find("TLS"), std::string::npos);
  EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(WebSocketConnectorTest, RefusesACertificateForAnotherHostName) {
  // Issued under the trusted root, but for another name than the one dialled.
  const auto elsewhere = test::makeTestCertificates(folder.path(), "elsewhere", "DNS:chat.elsewhere.test");
  const std::string elsewhereRoot = elsewhere.rootPem;
  FakeServer server({elsewhere.serverChainPem, elsewhere.serverKeyPem});
  SocketFuture future = connectQuatrimaWebSocket(server.url(), elsewhereRoot);
  EXPECT_NE(failureOf(future).find("TLS"), std::string::npos);
  EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(WebSocketConnectorTest, AMissingRootFileFailsEveryAttempt) {
  FakeServer server;
  const auto missing = folder.path() / "missing.pem";
  for (int attempt = 0; attempt < 2; ++attempt) {
    SocketFuture future = connectQuatrimaWebSocket(server.url(), missing);
    ASSERT_TRUE(pumpUntil([&] { return future.isReady(); }));
    EXPECT_THROW(future.get(), WebSocketOpenError);
  }
  EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(WebSocketConnectorTest, ReportsTheEndOfTheStreamAndClosesTheSink) {
  FakeServer server;
  auto socket = open(server.url());
  bool done = false;
  auto subscription = socket->listen({{}, {}, [&] { done = true; }});
  ASSERT_TRUE(pumpUntil([&] { return server.openConnectionCount() == 1; }));
  server.latest().close();
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_FALSE(socket->sendText("late"));
  EXPECT_TRUE(socket->closeSink().isReady());
}

TEST_F(WebSocketConnectorTest, CarriesFramesFarAboveLibsoupsDefaultLimit) {
  FakeServer server;
  const std::string big(1024 * 1024, 'x');
  server.onOpen([&](test::FakeConnection& connection) { connection.sendText(big); });
  auto socket = open(server.url());
  std::string received;
  auto subscription = socket->listen({[&](std::string_view text) { received = text; }, {}, {}});
  ASSERT_TRUE(pumpUntil([&] { return !received.empty(); }));
  EXPECT_EQ(received.size(), big.size());
}

TEST_F(WebSocketConnectorTest, ACancelledSubscriptionHearsNothingMore) {
  FakeServer server;
  auto socket = open(server.url());
  int heard = 0;
  auto subscription = socket->listen({[&](std::string_view) { ++heard; }, {}, {}});
  ASSERT_TRUE(pumpUntil([&] { return server.openConnectionCount() == 1; }));
  subscription.cancel();
  server.latest().sendText("ignored");
  test::pumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(heard, 0);
}

}  // namespace
}  // namespace quatrima
