// The client against a real WebSocket: opening, resuming a stored session, signing in, the
// stored token and device id, the outgoing envelope and TLS trust.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "app/build_config.h"
#include "app/services/client/core/client_platform.h"
#include "tests/client/client_fixture.h"
#include "tests/support/test_certificates.h"

namespace quatrima {
namespace {

using nlohmann::json;
using Access = QuatrimaClientTestAccess;

// The version this build reports, from the project version.
const std::string kVersion = build_config::kAppVersion;

// The token and device id are in their stores before the client starts, so the welcome alone must
// set off the resume. No sign-in is made by the test.
TEST_F(ClientTest, WelcomeWithAStoredTokenResumesTheSession) {
  secrets->write("quatrima_session", "token-1");
  prefs->set("quatrima_device_id", "k7m2p9qxab34cd56");
  welcomeWith();
  startClient();
  connectAndWelcome();
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("resume") == 1; }));

  // The frame is parsed into nlohmann::json, which keeps object keys sorted. The expected key list
  // is therefore alphabetical and says nothing about the order on the wire, which is checked on
  // the raw text further down.
  const json resume = server->framesOfType("resume").front();
  // Exactly these keys: the device id belongs to "login" and "register" only.
  std::vector<std::string> keys;
  for (const auto& [key, value] : resume.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"appVersion", "capabilities", "deviceInfo", "platform", "token", "type"}));
  EXPECT_EQ(resume["token"], "token-1");
  // The tag is the first eight characters of the stored id in upper case: "k7m2p9qxab34cd56" gives
  // "K7M2P9QX".
  EXPECT_EQ(resume["deviceInfo"], "Linux • " + deviceHostName() + " • K7M2P9QX • QUATRIMA " + kVersion);
  EXPECT_EQ(resume["appVersion"], kVersion);
  EXPECT_EQ(resume["platform"], "linux");
  EXPECT_EQ(resume["capabilities"], json({{"screenSubscriptionReceiver", true}}));
  // "type" leads every frame the client writes.
  EXPECT_EQ(server->frames().front().text.rfind(R"({"type":"resume")", 0), 0u);

  EXPECT_EQ(client->state().status(), "Giriş yapabilirsiniz.");
  EXPECT_EQ(client->state().clientId(), "client-1");
}

// The tag is cut by characters, not bytes. "ÇAĞRIŞIM" is eight letters but eleven bytes in UTF-8,
// because Ç, Ğ and Ş take two each. A cut after eight bytes would end in the middle of Ş, and the
// frame could then not be written as JSON.
TEST_F(ClientTest, AStoredDeviceIdWithLettersBeyondAsciiStillResumes) {
  secrets->write("quatrima_session", "token-1");
  prefs->set("quatrima_device_id", "ÇAĞRIŞIM-42");
  welcomeWith();
  startClient();
  connectAndWelcome();
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("resume") == 1; }));
  const json resume = server->framesOfType("resume").front();
  EXPECT_EQ(resume["deviceInfo"], "Linux • " + deviceHostName() + " • ÇAĞRIŞIM • QUATRIMA " + kVersion);
}

TEST_F(ClientTest, WelcomeWithoutAStoredTokenWaitsForSignIn) {
  welcomeWith();
  startClient();
  connectAndWelcome();
  // That nothing is sent can only be seen by giving a wrong frame time to arrive, so the loop runs
  // on for a while before the list is checked.
  test::pumpFor(std::chrono::milliseconds(30));
  EXPECT_TRUE(server->frames().empty());
  EXPECT_FALSE(client->state().user().has_value());
}

TEST_F(ClientTest, AuthSuccessStoresTheTokenAndStartsTheHeartbeatOnlyWhenOffered) {
  for (const bool offered : {true, false}) {
    SCOPED_TRACE(offered ? "heartbeat offered" : "no heartbeat");
    secrets = std::make_shared<platform::InMemorySecureStore>();
    // The stored token differs from the one the sign-in returns, so the checks below can tell a
    // replaced token from one that was merely kept.
    secrets->write("quatrima_session", "old-token");
    server = std::make_unique<test::FakeServer>();
    welcomeWith({{"heartbeat", offered}});
    signInAs("u1", "new-token");
    startClient();
    connectAndWelcome();
    ASSERT_TRUE(pumpUntil([&] { return client->state().user().has_value(); }));
    EXPECT_EQ(client->state().user()->userId, "u1");
    EXPECT_EQ(client->state().status(), "Giriş başarılı.");
    EXPECT_EQ(Access::sessionToken(*client), "new-token");
    // The token in memory is checked at once, but the store is polled, since its write may finish
    // later than the sign-in. The key has to exist while this polls, because at() throws on a
    // missing one.
    ASSERT_TRUE(pumpUntil([&] { return secrets->entries().at("quatrima_session") == "new-token"; }));
    // The first heartbeat leaves right after sign-in.
    test::pumpFor(std::chrono::milliseconds(30));
    // The count is exact in both passes: one heartbeat when the welcome offers it, and none when
    // it does not, although the sign-in succeeds either way.
    EXPECT_EQ(server->countOfType("heartbeat"), offered ? 1u : 0u);
    client.reset();
  }
}

TEST_F(ClientTest, AServerWithAdministrativeOperationsGetsTheReports) {
  // The reports are initialized once and outlive both clients of the loop, so each client has to
  // attach them and let them go again.
  reports.initialize(*prefs);
  for (const bool offered : {false, true}) {
    SCOPED_TRACE(offered ? "offered" : "not offered");
    secrets->write("quatrima_session", "token-a");
    server = std::make_unique<test::FakeServer>();
    welcomeWith({{"adminOperations", offered}});
    signInAs("a", "token-a");
    startClient();
    connectAndWelcome();
    ASSERT_TRUE(pumpUntil([&] { return client->state().user().has_value(); }));
    test::pumpFor(std::chrono::milliseconds(30));
    EXPECT_EQ(server->countOfType("clientOperationsReady"), offered ? 1u : 0u);
    EXPECT_EQ(reports.attached(), offered);
    client.reset();
    // Destroying the client must detach the reports. They live on in the fixture, and would
    // otherwise stay bound to a client that is gone.
    EXPECT_FALSE(reports.attached());
  }
}

TEST_F(ClientTest, AReportGoesOutWithItsKeysInTheirOwnOrder) {
  // The report's key is a hash over its text, so the frame must keep the report's key order.
  reports.initialize(*prefs);
  secrets->write("quatrima_session", "token-a");
  welcomeWith({{"adminOperations", true}});
  signInAs("a", "token-a");
  startClient();
  connectAndWelcome();
  // The report is queued only once the reports are attached, so the test covers sending over a
  // live connection and not what happens to reports queued earlier.
  ASSERT_TRUE(pumpUntil([&] { return reports.attached(); }));
  // An ordered_json keeps the order of insertion. In a plain json these keys would be sorted to
  // appVersion, durationMs, kind, and the check that "kind" comes before "appVersion" would fail.
  nlohmann::ordered_json report;
  report["kind"] = "startup";
  report["appVersion"] = kVersion;
  report["durationMs"] = 1200;
  reports.enqueue(report);
  // Returns the first submitted report, or nullptr while none has arrived. The return type is
  // spelled out because an address and nullptr would not deduce to one type. The is_object() test
  // must come first, as value() throws on anything but an object.
  const auto sentReport = [&]() -> const test::ReceivedFrame* {
    for (const auto& frame : server->frames()) {
      if (frame.json.is_object() && frame.json.value("type", "") == "submitClientReport") return &frame;
    }
    return nullptr;
  };
  ASSERT_TRUE(pumpUntil([&] { return sentReport() != nullptr; }));
  // Key order is compared in the raw text, since parsing into nlohmann::json would lose it.
  const std::string& text = sentReport()->text;
  // The key is searched with both quotes, so that "report" does not match the start of
  // "reportKey".
  const auto at = [&](const char* key) { return text.find(std::string("\"") + key + "\""); };
  EXPECT_LT(at("type"), at("reportKey")) << text;
  EXPECT_LT(at("reportKey"), at("report")) << text;
  EXPECT_LT(at("kind"), at("appVersion")) << text;
  EXPECT_LT(at("appVersion"), at("durationMs")) << text;
}

TEST_F(ClientTest, AForcedUpdateHoldsTheStoredSessionBack) {
  // With a stored token a normal welcome leads to a resume, so its absence here comes from the
  // update policy.
  secrets->write("quatrima_session", "token-a");
  server->onOpen([](test::FakeConnection& connection) {
    json welcome = test::FakeServer::welcomeFrame();
    // The policy is added to the standard welcome by hand; the rest of the frame stays as in the
    // other tests.
    welcome["updatePolicy"] = {{"forceUpdate", true}, {"minimumVersion", "6.0.0"}};
    connection.send(welcome);
  });
  startClient();
  connectAndWelcome();
  test::pumpFor(std::chrono::milliseconds(30));
  EXPECT_EQ(server->countOfType("resume"), 0u);
}

TEST_F(ClientTest, TwoConnectCallsOpenOneSocket) {
  welcomeWith();
  startClient();
  // Both calls are made before the loop runs, so the second one finds the first attempt still
  // under way and has to join it instead of opening a socket of its own.
  qtk::Future<void> first = client->connect();
  qtk::Future<void> second = client->connect();
  EXPECT_TRUE(client->isConnecting());
  // One notification for two calls: joining a running attempt does not announce it again.
  EXPECT_EQ(notifications, 1);  // the attempt started
  ASSERT_TRUE(pumpUntil([&] { return first.isReady() && second.isReady(); }));
  EXPECT_FALSE(first.hasError());
  // The connected state is awaited separately, because the futures being ready is not taken to
  // mean that the state has already changed.
  ASSERT_TRUE(pumpUntil([&] { return client->state().connected(); }));
  EXPECT_FALSE(client->isConnecting());
  EXPECT_EQ(server->connectionCount(), 1u);
}

TEST_F(ClientTest, FramesThatAreNoJsonObjectNotifyNobodyAndAnUnknownTypeNotifiesOnce) {
  welcomeWith();
  startClient();
  connectAndWelcome();
  // Lets what follows the welcome settle, so that a late notification from the opening is not
  // counted in the first case.
  test::pumpFor(std::chrono::milliseconds(20));

  struct Case {
    const char* frame;
    // The notifications caused by the frame itself, without the one from the marker sent behind
    // it.
    int notifications;
  };
  const Case cases[] = {{"not json at all", 0}, {"[1, 2, 3]", 0}, {"\"welcome\"", 0}, {"42", 0},
                        {R"({"type":"somethingNew","x":1})", 1}, {R"({"noType":true})", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    const QuatrimaStatePtr before = client->statePtr();
    notifications = 0;
    server->latest().sendText(c.frame);
    // A marker frame behind it shows that the first one was handled.
    server->latest().send({{"type", "heartbeatAck"}});
    // Waiting for "at least" and then pumping a little longer lets a surplus notification show up
    // before the exact check. For "42" the total is 1, the marker alone; for "somethingNew" it is
    // 2.
    ASSERT_TRUE(pumpUntil([&] { return notifications >= c.notifications + 1; }));
    test::pumpFor(std::chrono::milliseconds(10));
    EXPECT_EQ(notifications, c.notifications + 1);
    // This compares pointers, not contents: even a notified frame of unknown type must leave the
    // very same state object in place.
    EXPECT_EQ(client->statePtr(), before);
  }
}

TEST_F(ClientTest, MovesALegacyTokenIntoTheSecureStore) {
  struct Case {
    const char* name;
    const char* secureToken;  // nullptr: none stored
    const char* expectedResume;
  };
  // The legacy token lies in the preferences in both cases. They differ only in whether the secure
  // store already holds one, which then takes precedence.
  const Case cases[] = {{"secure token wins", "secure-token", "secure-token"},
                        {"legacy token moves", nullptr, "legacy-token"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prefs = std::make_shared<platform::InMemoryPreferenceStore>();
    secrets = std::make_shared<platform::InMemorySecureStore>();
    prefs->set("quatrima_session", "legacy-token");
    if (c.secureToken != nullptr) secrets->write("quatrima_session", c.secureToken);
    server = std::make_unique<test::FakeServer>();
    welcomeWith();
    startClient();
    connectAndWelcome();
    ASSERT_TRUE(pumpUntil([&] { return server->countOfType("resume") == 1; }));
    EXPECT_EQ(server->framesOfType("resume").front()["token"], c.expectedResume);
    // Checked without a further wait: by the time the resume reaches the server, the secure store
    // must already hold the token that was sent.
    EXPECT_EQ(secrets->entries().at("quatrima_session"), c.expectedResume);
    // The legacy entry goes away in both cases, also when the secure token won and the legacy one
    // was not used.
    EXPECT_FALSE(prefs->contains("quatrima_session"));
    client.reset();
  }
}

// The two ids sit on either side of the limit: eight characters are kept, seven are replaced.
TEST_F(ClientTest, KeepsAStoredDeviceIdOfEightCharactersAndReplacesAShorterOne) {
  struct Case {
    const char* stored;
    bool kept;
  };
  for (const Case& c : {Case{"ABCDEFGH", true}, Case{"ABCDEFG", false}}) {
    SCOPED_TRACE(c.stored);
    prefs = std::make_shared<platform::InMemoryPreferenceStore>();
    prefs->set("quatrima_device_id", c.stored);
    server = std::make_unique<test::FakeServer>();
    std::string storedWhenOpened;
    // Reads the preferences at the moment the server sees the socket open, which is how the order
    // of storing and connecting is observed.
    server->onOpen([&](test::FakeConnection&) { storedWhenOpened = prefs->getString("quatrima_device_id").value_or(""); });
    startClient();
    // The server sends no welcome in this test, so only the opening of the socket is awaited.
    client->connect();
    ASSERT_TRUE(pumpUntil([&] { return server->connectionCount() == 1; }));
    if (c.kept) {
      EXPECT_EQ(client->deviceId(), c.stored);
    } else {
      // A generated id has 16 characters from an alphabet that leaves out I, O, 0 and 1. The range
      // below takes begin() and end() from two calls, which works only while deviceId() returns a
      // reference to one string.
      EXPECT_EQ(client->deviceId().size(), 16u);
      EXPECT_TRUE(std::all_of(client->deviceId().begin(), client->deviceId().end(), [](char ch) {
        return std::string_view("ABCDEFGHJKLMNPQRSTUVWXYZ23456789").find(ch) != std::string_view::npos;
      }));
    }
    // Written back before the socket opened.
    EXPECT_EQ(storedWhenOpened, client->deviceId());
    client.reset();
  }
}

TEST_F(ClientTest, SendCopiesTheMessageAndAddsTheCapabilitiesRule) {
  welcomeWith();
  startClient();
  const json heartbeat = {{"type", "heartbeat"}};
  // The message is refused and not kept for later. If it were queued, a second heartbeat would
  // stand at index 1 of the frames below, where the message with "video" is expected.
  EXPECT_FALSE(Access::send(*client, heartbeat));  // no socket yet
  connectAndWelcome();

  // The three shapes of "capabilities" are treated differently: an object is extended, a string is
  // replaced by a fresh object, and the list of the remote game message is passed on unchanged. In
  // the braces, a pair inside a list makes an object, while four plain strings make an array.
  const json withCapabilities = {{"type", "joinChannel"}, {"capabilities", {{"video", true}}}};
  const json oddCapabilities = {{"type", "joinChannel"}, {"capabilities", "all"}};
  const json remoteGame = {{"type", "setRemoteGameControlAvailability"},
                           {"enabled", true},
                           {"capabilities", {"cs2", "movement", "serverJoin", "desktopTools"}}};
  const json copies[] = {heartbeat, withCapabilities, oddCapabilities, remoteGame};
  for (const json& message : {heartbeat, withCapabilities, oddCapabilities, remoteGame}) {
    EXPECT_TRUE(Access::send(*client, message));
  }
  // The frames are compared by index, so they must arrive in the order in which they were sent.
  ASSERT_TRUE(pumpUntil([&] { return server->frames().size() == 4; }));
  const auto& frames = server->frames();
  EXPECT_EQ(frames[0].json["capabilities"], json({{"screenSubscriptionReceiver", true}}));
  EXPECT_EQ(frames[1].json["capabilities"], json({{"video", true}, {"screenSubscriptionReceiver", true}}));
  EXPECT_EQ(frames[2].json["capabilities"], json({{"screenSubscriptionReceiver", true}}));
  EXPECT_EQ(frames[3].json["capabilities"], json({"cs2", "movement", "serverJoin", "desktopTools"}));
  // The callers' objects are untouched.
  EXPECT_EQ(heartbeat, copies[0]);
  EXPECT_FALSE(heartbeat.contains("capabilities"));
  EXPECT_EQ(withCapabilities["capabilities"], json({{"video", true}}));

  // A text that is not UTF-8 cannot be written: nothing is sent.
  EXPECT_FALSE(Access::send(*client, {{"type", "sendMessage"}, {"content", std::string("\xff\xfe")}}));
  client->dispose();
  // The socket was open just before, so the refusal comes from disposing the client and not from a
  // missing connection.
  EXPECT_FALSE(Access::send(*client, heartbeat));
}

// Two independent roots are created. The client trusts the same one in both halves, and only the
// server's chain changes.
TEST_F(ClientTest, TrustsTheConfiguredRootOverTls) {
  const auto trusted = test::makeTestCertificates(folder.path(), "trusted");
  const auto other = test::makeTestCertificates(folder.path(), "other");

  server = std::make_unique<test::FakeServer>(test::FakeServerOptions{trusted.serverChainPem, trusted.serverKeyPem});
  welcomeWith();
  QuatrimaClientConfig good = config();
  good.trustedRootPem = trusted.rootPem;
  startClient(good);
  connectAndWelcome();
  // The origin has to follow the endpoint's scheme, so a TLS connection gives "https" along with
  // the server's port.
  EXPECT_EQ(client->httpOrigin(), "https://localhost:" + std::to_string(server->port()));
  client.reset();

  // A certificate under another root: the attempt fails and a reconnect is scheduled.
  server = std::make_unique<test::FakeServer>(test::FakeServerOptions{other.serverChainPem, other.serverKeyPem});
  QuatrimaClientConfig bad = config();
  // The root is still the first one, while the server now presents a chain issued under the other.
  bad.trustedRootPem = trusted.rootPem;
  startClient(bad);
  client->connect();
  ASSERT_TRUE(pumpUntil([&] { return client->connectionLost(); }));
  // rfind() with position 0 matches only at the very start, so this is a prefix check. The text
  // after the prefix describes the failure and is left open.
  EXPECT_EQ(client->state().status().rfind("Bağlantı kurulamadı: ", 0), 0u) << client->state().status();
  EXPECT_FALSE(client->state().connected());
  EXPECT_EQ(client->reconnectAttempt(), 1);
  // The handshake fails before a WebSocket exists, so the server never counts a connection.
  EXPECT_EQ(server->connectionCount(), 0u);
}

TEST_F(ClientTest, FailurePreparingTheAttemptReachesTheCallerWithoutAReconnect) {
  // A device id cannot be stored: the attempt ends before any socket, with that failure.
  class FailingStore final : public platform::PreferenceStore {
   public:
    // Finding nothing makes the client create a new device id, which it then has to store. That
    // leads it to flush(), the one member here that fails.
    std::optional<json> get(const std::string&) const override { return std::nullopt; }
    void set(const std::string&, json) override {}
    void remove(const std::string&) override {}
    bool contains(const std::string&) const override { return false; }
    std::vector<std::string> keys() const override { return {}; }
    qtk::Future<void> flush() override {
      // The error travels in the returned future and is not thrown, so the client meets it as the
      // result of an asynchronous step.
      return qtk::Future<void>::failed(std::make_exception_ptr(std::runtime_error("disk full")));
    }
  };
  QuatrimaClientConfig configuration = config();
  configuration.preferences = std::make_shared<FailingStore>();
  startClient(configuration);
  const QuatrimaStatePtr before = client->statePtr();
  qtk::Future<void> attempt = client->connect();
  ASSERT_TRUE(pumpUntil([&] { return attempt.isReady(); }));
  EXPECT_TRUE(attempt.hasError());
  EXPECT_FALSE(client->isConnecting());
  // Unlike the refused certificate above, which counts as attempt 1, this failure schedules
  // nothing: the caller learns of it through the future.
  EXPECT_EQ(client->reconnectAttempt(), 0);
  // The status is compared with the one from before the attempt, so the failure must not show up
  // there either.
  EXPECT_EQ(client->state().status(), before->status());
  EXPECT_EQ(server->connectionCount(), 0u);
}

TEST_F(ClientTest, DiagnosticSnapshotKeepsItsKeysInOrderAndWritesNoConnectionId) {
  server->onOpen([](test::FakeConnection& connection) {
    // The connection id is a text that occurs nowhere else, so it can be searched for in the
    // snapshot.
    connection.send(test::FakeServer::welcomeFrame({{"heartbeat", true}}, "secret-connection-id"));
  });
  startClient();
  connectAndWelcome();
  const nlohmann::ordered_json snapshot = client->diagnosticSnapshot();
  std::vector<std::string> keys;
  // Iterating an ordered_json gives the keys as they were written. The list below is thus a check
  // of the order as well as of the names, and a new key has to be entered at its place.
  for (const auto& [key, value] : snapshot.items()) keys.push_back(key);
  const std::vector<std::string> expected = {
      "version", "serverVersion", "windowsAudioPolicy", "screenDelivery", "peers", "connected", "authenticated",
      "inRoom", "voiceConnected", "voiceMode", "muted", "deafened", "noiseEngine", "micLevel",
      "inputDeviceSelected", "outputDeviceSelected", "audioInputCount", "audioOutputCount", "connectedPeerCount",
      "rttMs", "packetLossPercent", "jitterMs", "bitrateKbps", "concealedSamples", "connectionRoute",
      "screenSharing", "remoteScreenCount", "globalInputAvailable", "globalInputCapture", "overlayEnabled",
      "overlayScale", "startOnBoot", "reconnectAttempt", "restorePending", "heartbeatRequired",
      "lastHeartbeatAckAt", "cameraEnabled", "mediaOperationInProgress"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(snapshot["version"], kVersion);
  EXPECT_EQ(snapshot["serverVersion"], "test-server");
  EXPECT_EQ(snapshot["connected"], true);
  EXPECT_EQ(snapshot["heartbeatRequired"], true);
  // A heartbeat is required, but none has been acknowledged yet; that is written as null, with the
  // key still present.
  EXPECT_TRUE(snapshot["lastHeartbeatAckAt"].is_null());
  EXPECT_EQ(snapshot["peers"], nlohmann::ordered_json::array());
  EXPECT_EQ(snapshot["screenDelivery"]["explicitViewerCount"], 0);
  EXPECT_EQ(snapshot["screenDelivery"]["deliveryMode"], "legacy-broadcast");
  // The whole dump is searched, so the id may not appear in a nested object either.
  EXPECT_EQ(snapshot.dump().find("secret-connection-id"), std::string::npos);
}

TEST(ClientPlatformTest, DerivesTheHttpOriginFromTheEndpoint) {
  struct Case {
    const char* endpoint;
    const char* origin;
  };
  // The scheme decides between https and http, a port is kept, and a path is dropped. The
  // bracketed IPv6 address has colons of its own, which must not be taken for the one before the
  // port.
  const Case cases[] = {{"wss://chat.quatrima.example", "https://chat.quatrima.example"},
                        {"wss://chat.quatrima.example/ws", "https://chat.quatrima.example"},
                        {"wss://chat.quatrima.example:8443/ws", "https://chat.quatrima.example:8443"},
                        {"ws://127.0.0.1:9000/ws", "http://127.0.0.1:9000"},
                        {"ws://[::1]:9000", "http://[::1]:9000"}};
  for (const Case& c : cases) EXPECT_EQ(httpOriginOf(c.endpoint), c.origin) << c.endpoint;
}

TEST(ClientPlatformTest, DescribesTheDevice) {
  EXPECT_EQ(describeDevice("desk", "k7m2p9qxab34cd56"), "Linux • desk • K7M2P9QX • QUATRIMA " + kVersion);
  // Without an id the separator goes too, so no empty part is left between the host and the
  // version.
  EXPECT_EQ(describeDevice("desk", ""), "Linux • desk • QUATRIMA " + kVersion);
  // A stored id of any eight characters is kept; its tag is its first eight characters.
  EXPECT_EQ(describeDevice("desk", "ÇAĞRIŞIM-42"), "Linux • desk • ÇAĞRIŞIM • QUATRIMA " + kVersion);

  const char* computer = std::getenv("COMPUTERNAME");
  const char* host = std::getenv("HOSTNAME");
  // The values are copied because the pointers from getenv() may no longer be valid once the
  // environment changes. At the end the pointers are only tested for null, to restore just what
  // had been set.
  const std::string savedComputer = computer ? computer : "";
  const std::string savedHost = host ? host : "";
  ::unsetenv("COMPUTERNAME");
  ::unsetenv("HOSTNAME");
  EXPECT_EQ(deviceHostName(), "Bilinmeyen cihaz");
  ::setenv("HOSTNAME", "  workstation \n", 1);
  // Blanks and the line break around the name are trimmed.
  EXPECT_EQ(deviceHostName(), "workstation");
  ::setenv("COMPUTERNAME", "office-pc", 1);
  // HOSTNAME is still set at this point, so this shows that COMPUTERNAME takes precedence.
  EXPECT_EQ(deviceHostName(), "office-pc");
  ::unsetenv("COMPUTERNAME");
  ::unsetenv("HOSTNAME");
  if (computer) ::setenv("COMPUTERNAME", savedComputer.c_str(), 1);
  if (host) ::setenv("HOSTNAME", savedHost.c_str(), 1);
}

TEST(ClientPlatformTest, TheConfiguredEndpointWinsOverTheEnvironment) {
  ::setenv("QUATRIMA_SERVER_URL", "ws://127.0.0.1:1/dev", 1);
  // The variable is set during both calls; only an empty configured value lets it count.
  EXPECT_EQ(resolveServerUrl("wss://configured.test"), "wss://configured.test");
  EXPECT_EQ(resolveServerUrl(""), "ws://127.0.0.1:1/dev");
  ::unsetenv("QUATRIMA_SERVER_URL");
  EXPECT_EQ(resolveServerUrl(""), build_config::kServerUrl);
}

TEST(ClientPlatformTest, TheBuiltInEndpointIsASecureSocketWithoutAPath) {
  const std::string_view url = build_config::kServerUrl;
  // This is an ASSERT because the next check starts its search behind the prefix and makes sense
  // only if the prefix is there.
  ASSERT_EQ(url.rfind("wss://", 0), 0u) << url;
  EXPECT_EQ(url.find('/', std::string_view("wss://").size()), std::string_view::npos) << url;
}

}  // namespace
}  // namespace quatrima
