// Opening the WebSocket: plain and TLS against the fake server, trust of exactly one root.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "app/services/client/core/websocket_connector_io.h"
#include "app/services/client/core/websocket_handshake.h"
#include "tests/support/fake_server.h"
#include "tests/support/loop_pump.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"

namespace quatrima {
namespace {

using test::FakeServer;
using test::pumpUntil;
using namespace std::chrono_literals;

using SocketFuture = qtk::Future<std::shared_ptr<QuatrimaWebSocket>>;

// Holds two certificate sets with separate roots: clients are normally given the trusted one, and
// a server using the other must be refused. The folder is declared first because the sets are
// written into it while the members are initialised in order, and it is destroyed after them.
class WebSocketConnectorTest : public ::testing::Test {
 protected:
  test::TempFolder folder;
  test::TestCertificates trusted = test::makeTestCertificates(folder.path(), "trusted");
  test::TestCertificates other = test::makeTestCertificates(folder.path(), "other");

  // The failure text of an attempt that must fail.
  static std::string failureOf(SocketFuture& future) {
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function returning
    // void.
    EXPECT_TRUE(pumpUntil([&] { return future.isReady(); }));
    try {
      // Only WebSocketOpenError counts as the expected failure; another exception leaves the
      // helper and fails the test. If nothing is thrown, the failure is recorded and the empty
      // text makes the caller's search for "TLS" fail as well.
      future.get();
    } catch (const WebSocketOpenError& error) {
      return error.what();
    }
    ADD_FAILURE() << "the socket opened";
    return {};
  }

  // For attempts that should succeed: get() throws if the connection failed, which ends the test
  // there.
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
    // Left at their defaults the options give a plain server; with a chain and key it speaks TLS,
    // and url() changes to match.
    if (tls) options = {trusted.serverChainPem, trusted.serverKeyPem};
    FakeServer server(options);
    // Set before the client connects, so the greeting goes out as soon as the connection opens,
    // possibly before listen() is called.
    server.onOpen([](test::FakeConnection& connection) { connection.sendText("hello"); });
    server.answer("ping", [](test::FakeConnection& connection, const nlohmann::json&) {
      connection.send({{"type", "pong"}});
    });

    auto socket = open(server.url());
    std::vector<std::string> received;
    // The text is copied, because the view is only handed to the callback while the checks read it
    // later.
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
  // The server shows a chain from the other root while the client is given only the trusted one.
  // The count of 0 shows that the attempt ended before any WebSocket was opened.
  SocketFuture future = connectQuatrimaWebSocket(server.url(), trusted.rootPem);
  EXPECT_NE(failureOf(future).find("TLS"), std::string::npos);
  EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(WebSocketConnectorTest, RefusesACertificateForAnotherHostName) {
  // Issued under the trusted root, but for another name than the one dialled.
  const auto elsewhere = test::makeTestCertificates(folder.path(), "elsewhere", "DNS:chat.elsewhere.test");
  // The client is given this server's own root, so the chain itself verifies and the host name is
  // the one thing left to refuse.
  const std::string elsewhereRoot = elsewhere.rootPem;
  FakeServer server({elsewhere.serverChainPem, elsewhere.serverKeyPem});
  SocketFuture future = connectQuatrimaWebSocket(server.url(), elsewhereRoot);
  EXPECT_NE(failureOf(future).find("TLS"), std::string::npos);
  EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(WebSocketConnectorTest, AMissingRootFileFailsEveryTlsAttemptAndPlainAddressesNeverReadIt) {
  const auto missing = folder.path() / "missing.pem";
  FakeServer secure({trusted.serverChainPem, trusted.serverKeyPem});
  // The second attempt shows that a failed read of the root file leaves nothing behind that would
  // let a later attempt through.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SocketFuture future = connectQuatrimaWebSocket(secure.url(), missing);
    ASSERT_TRUE(pumpUntil([&] { return future.isReady(); }));
    EXPECT_THROW(future.get(), WebSocketOpenError);
  }
  EXPECT_EQ(secure.connectionCount(), 0u);

  FakeServer plain;
  // The same missing path is passed, but a ws address needs no root, so the socket opens.
  SocketFuture future = connectQuatrimaWebSocket(plain.url(), missing);
  ASSERT_TRUE(pumpUntil([&] { return future.isReady(); }));
  EXPECT_TRUE(future.get()->isOpen());
}

TEST_F(WebSocketConnectorTest, ReportsTheEndOfTheStreamAndClosesTheSink) {
  FakeServer server;
  auto socket = open(server.url());
  bool done = false;
  auto subscription = socket->listen({{}, {}, [&] { done = true; }});
  // The client's future can be ready before the server has registered its side, and latest() needs
  // that connection to exist.
  ASSERT_TRUE(pumpUntil([&] { return server.openConnectionCount() == 1; }));
  server.latest().close();
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  // After the end of the stream sendText reports false instead of throwing, and closeSink has
  // nothing left to wait for, so its future is ready at once.
  EXPECT_FALSE(socket->sendText("late"));
  EXPECT_TRUE(socket->closeSink().isReady());
}

TEST_F(WebSocketConnectorTest, CarriesFramesFarAboveLibsoupsDefaultLimit) {
  FakeServer server;
  // 1 MiB is eight times libsoup's default limit of 128 KiB for an incoming message.
  const std::string big(1024 * 1024, 'x');
  server.onOpen([&](test::FakeConnection& connection) { connection.sendText(big); });
  auto socket = open(server.url());
  std::string received;
  auto subscription = socket->listen({[&](std::string_view text) { received = text; }, {}, {}});
  ASSERT_TRUE(pumpUntil([&] { return !received.empty(); }));
  EXPECT_EQ(received.size(), big.size());
}

// Resident memory of this process, from /proc.
std::uint64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  // The first two fields of statm are total and resident size, both counted in pages, hence the
  // multiplication by the page size. If the file cannot be read the result is 0.
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

TEST_F(WebSocketConnectorTest, AMessageThatNeverEndsIsRefusedAsTooBigWithinBoundedMemory) {
  FakeServer server;
  auto socket = open(server.url());
  std::string refused;
  bool done = false;
  // The listener's slots used here are the third, for the end of the stream, and the fourth, for a
  // refusal with its reason. Both must fire for an oversized message.
  auto subscription = socket->listen({{}, {}, [&] { done = true; }, [&](const std::string& error) { refused = error; }});
  ASSERT_TRUE(pumpUntil([&] { return server.openConnectionCount() == 1; }));
  // Measured once the connection stands, so the cost of setting it up is not counted as growth.
  const std::uint64_t before = residentBytes();

  // 160 MiB in frames of 1 MiB, none of them the last: each frame is far under the limit.
  constexpr std::uint64_t kSent = 160ull << 20;
  // kSent >> 20 gives 160 fragments of 1 MiB. With finish false no final fragment follows, so a
  // client that checked the size only at the end of a message would go on collecting.
  server.latest().sendFragments(1 << 20, kSent >> 20, /*finish=*/false);
  ASSERT_TRUE(pumpUntil([&] { return !refused.empty() && done; }, nullptr, 30s))
      << "waited for the client to refuse the message; the server sent " << server.latest().fragmentedBytesSent();
  // The callbacks run on the client's side first; its close frame still has to reach the server,
  // so this is a separate wait.
  ASSERT_TRUE(pumpUntil([&] { return server.latest().peerCloseCode() != 0; }))
      << "waited for the client's close frame";
  // 1009 is the WebSocket close code for a message too big to process.
  EXPECT_EQ(server.latest().peerCloseCode(), 1009);
  // Stopped at the limit: what the server got rid of beyond it sat in the socket buffers.
  EXPECT_LT(server.latest().fragmentedBytesSent(), kMaxIncomingMessageBounded + (16ull << 20));
  const std::uint64_t grown = residentBytes() - std::min(before, residentBytes());
  // 64 MiB is well under half of what was offered, so a client that kept the entire message would
  // fail here.
  EXPECT_LT(grown, 64ull << 20) << "the client held " << grown << " bytes more after refusing the message";
}

TEST_F(WebSocketConnectorTest, FragmentedMessagesUnderTheLimitArriveWholeOneAfterTheOther) {
  FakeServer server;
  auto socket = open(server.url());
  std::vector<std::size_t> sizes;
  bool refused = false;
  auto subscription = socket->listen(
      {[&](std::string_view text) { sizes.push_back(text.size()); }, {}, {}, [&](const std::string&) { refused = true; }});
  ASSERT_TRUE(pumpUntil([&] { return server.openConnectionCount() == 1; }));
  // Two messages of 12 MiB each: together over the limit, each under it.
  server.latest().sendFragments(1 << 20, 12, /*finish=*/true);
  ASSERT_TRUE(pumpUntil([&] { return sizes.size() == 1; }, nullptr, 20s));
  server.latest().sendFragments(1 << 20, 12, /*finish=*/true);
  ASSERT_TRUE(pumpUntil([&] { return sizes.size() == 2; }, nullptr, 20s));
  EXPECT_EQ(sizes, (std::vector<std::size_t>{12u << 20, 12u << 20}));
  EXPECT_FALSE(refused);
  EXPECT_TRUE(socket->isOpen());
}

TEST_F(WebSocketConnectorTest, ACancelledSubscriptionHearsNothingMore) {
  FakeServer server;
  auto socket = open(server.url());
  int heard = 0;
  auto subscription = socket->listen({[&](std::string_view) { ++heard; }, {}, {}});
  ASSERT_TRUE(pumpUntil([&] { return server.openConnectionCount() == 1; }));
  // Cancelled before the server sends, so a text that still reached the callback could not be one
  // already being delivered.
  subscription.cancel();
  server.latest().sendText("ignored");
  // An absence cannot be waited for with a condition, so the loop runs for a fixed time, long
  // enough for a local frame to arrive.
  test::pumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(heard, 0);
}

TEST(WebSocketHandshake, AcceptsOnlyTheUpgradeThatAnswersItsOwnKey) {
  // The example of RFC 6455, section 1.3.
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  EXPECT_EQ(webSocketAccept(key), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  const std::string accept = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";
  // Deliberately uneven: "WebSocket" in mixed case and "Upgrade" as the second entry of a list.
  // Both must be accepted, so the check cannot be a plain comparison of whole values.
  const std::string upgrade = "Upgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n";
  EXPECT_NO_THROW(checkUpgradeResponse("HTTP/1.1 101 Switching Protocols\r\n" + upgrade + accept + "\r\n", key));
  struct Case {
    const char* name;
    std::string head;
  };
  // Apart from the last, each head breaks one condition and meets the others, so a refusal points
  // to that condition.
  const Case refused[] = {
      {"another status", "HTTP/1.1 200 OK\r\n" + upgrade + accept + "\r\n"},
      {"no upgrade", "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n" + accept + "\r\n"},
      {"the answer to another key",
       "HTTP/1.1 101 Switching Protocols\r\n" + upgrade + "Sec-WebSocket-Accept: AAAA\r\n\r\n"},
      {"an extension nobody asked for",
       "HTTP/1.1 101 Switching Protocols\r\n" + upgrade + accept + "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n"},
      {"a subprotocol nobody asked for",
       "HTTP/1.1 101 Switching Protocols\r\n" + upgrade + accept + "Sec-WebSocket-Protocol: chat\r\n\r\n"},
      {"no HTTP at all", "SSH-2.0-OpenSSH\r\n\r\n"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(checkUpgradeResponse(c.head, key), WebSocketOpenError);
  }
  // The status line has 14 characters and the blank line ends 4 later, giving 18. The bytes behind
  // it are already a text frame holding "hi", so the reader needs this position to avoid losing
  // them.
  EXPECT_EQ(upgradeResponseEnd("HTTP/1.1 101 x\r\n\r\n\x81\x02hi"), 18u);
  // A single line break does not end the head; no value means more must be read.
  EXPECT_FALSE(upgradeResponseEnd("HTTP/1.1 101 x\r\n").has_value());
}

TEST(WebSocketHandshake, ReadsWhereAnAddressLeads) {
  const auto plain = webSocketTarget("ws://127.0.0.1:8080/ws?v=2");
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->tls);
  EXPECT_EQ(plain->port, 8080);
  EXPECT_EQ(plain->hostHeader, "127.0.0.1:8080");
  EXPECT_EQ(plain->resource, "/ws?v=2");
  // Compared as a whole, so the order of the headers is pinned too. The query stays in the request
  // line.
  EXPECT_EQ(upgradeRequest(*plain, "k"),
            "GET /ws?v=2 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: k\r\nSec-WebSocket-Version: 13\r\n\r\n");
  const auto secure = webSocketTarget("wss://chat.example.test");
  ASSERT_TRUE(secure.has_value());
  EXPECT_TRUE(secure->tls);
  // Without a port wss means 443, which the Host header then leaves out; a missing path becomes
  // "/".
  EXPECT_EQ(secure->port, 443);
  EXPECT_EQ(secure->hostHeader, "chat.example.test");
  EXPECT_EQ(secure->resource, "/");
  // An IPv6 address keeps its brackets in the Host header, which separates its colons from the one
  // before the port.
  EXPECT_EQ(webSocketTarget("ws://[::1]:9/")->hostHeader, "[::1]:9");
  // In turn a scheme other than ws or wss, an address without a host, and text that is no address.
  for (const char* other : {"https://chat.example.test", "ws:///path", "not a url"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(webSocketTarget(other).has_value());
  }
  // Nothing in an address can end the request line or add a header.
  if (const auto spaced = webSocketTarget("ws://host/a b\r\nX-Injected: 1")) {
    // Refusing such an address altogether passes as well; if it is accepted, its line breaks must
    // not reach the request as they are.
    EXPECT_EQ(upgradeRequest(*spaced, "k").find("\r\nX-Injected"), std::string::npos) << spaced->resource;
  }
  // Two calls must differ, as each handshake is checked against its own key. The length of 24 is
  // what 16 bytes take in Base64, padding included.
  EXPECT_NE(newWebSocketKey(), newWebSocketKey());
  EXPECT_EQ(newWebSocketKey().size(), 24u);
}

}  // namespace
}  // namespace quatrima
