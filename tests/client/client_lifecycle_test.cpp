// The lifecycle hooks: every hook reaches every module in the one order; dispose ends waiters
// before the client counts as disposed; each end of a session runs the shared steps and its own.
#include <map>

#include "app/services/client/e2e/e2e_module.h"
#include "app/services/client/rooms/rooms_module.h"
#include "app/services/client/session/session_module.h"
#include "app/services/client/social/social_module.h"
#include "tests/client/client_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Access = QuatrimaClientTestAccess;

// The hook order: sign-in work, session ends and dispose all follow it, the core's own steps last.
const std::vector<std::string> kHookOrder = {"e2e",           "rooms", "social", "session", "notifications",
                                             "settings",      "desktop_tools",   "outbox",  "files",
                                             "voice",         "core"};

class LifecycleTest : public VirtualTimeClientTest {
 protected:
  // Records every hook call of the current client, grouped by hook.
  void traceHooks() {
    Access::observeHooks(*client, [this](std::string_view hook, std::string_view module) {
      trace[std::string(hook)].push_back(std::string(module));
    });
  }

  std::map<std::string, std::vector<std::string>> trace;
};

TEST_F(LifecycleTest, EveryHookReachesEveryModuleInTheOneOrder) {
  ASSERT_TRUE(startSignedIn({{"heartbeat", true}}));
  traceHooks();
  enterRoom("ROOM001", "text-1", "voice-1");
  Access::receive(*client, {{"type", "error"}, {"code", "voice_capacity"}});
  server->dropAll();
  ASSERT_TRUE(pumpUntil([&] { return client->connectionLost(); }));
  advanceUntil([&] { return client->state().user().has_value() && trace.count("onSignedIn") != 0; }, 20s, 100ms);
  Access::receive(*client, {{"type", "loggedOut"}});
  client->dispose();

  for (const char* hook : {"onServerError", "onConnectionLost", "onConnectAttempt", "prepareConnection", "onWelcome",
                           "onSignedIn", "onSessionEnded", "endWaitsForDispose", "dispose"}) {
    EXPECT_EQ(trace[hook], kHookOrder) << hook;
  }
}

TEST_F(LifecycleTest, SignInWorkGoesOutInItsOrderWithTheRestoreLast) {
  ASSERT_TRUE(startSignedIn({{"heartbeat", true}, {"adminOperations", true}}));
  enterRoom("ROOM001", "text-1", "voice-1");
  server->dropAll();
  advanceUntil([&] { return server->countOfType("openRoom") == 1; }, 20s, 100ms);
  ASSERT_EQ(server->countOfType("openRoom"), 1u);

  // The frames of the second sign-in, after its "resume".
  const auto& frames = server->frames();
  std::size_t resume = frames.size();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].json.value("type", "") == "resume") resume = i;
  }
  std::vector<std::string> types;
  // Key set-up runs on its own chain once the secure store has answered; it is checked apart.
  bool keySetupStarted = false;
  for (std::size_t i = resume + 1; i < frames.size(); ++i) {
    const std::string type = frames[i].json.value("type", "");
    if (type == "getE2eKeyBackup") {
      keySetupStarted = true;
      continue;
    }
    types.push_back(type);
  }
  const std::vector<std::string> expected = {"listRooms", "listFriends", "listAccountSafety", "listAccountSessions",
                                             "getTwoFactorStatus", "clientOperationsReady", "setRemoteGameControlAvailability",
                                             "listRemoteGameDevices", "heartbeat", "openRoom"};
  EXPECT_EQ(types, expected);
  EXPECT_TRUE(keySetupStarted);
}

TEST_F(LifecycleTest, DisposeEndsWaitersWhileAliveThenDisposesEveryModule) {
  ASSERT_TRUE(startSignedIn());
  std::vector<bool> disposedAt;
  Access::observeHooks(*client, [&](std::string_view hook, std::string_view module) {
    if (module == "e2e") disposedAt.push_back(client->disposed());
    (void)hook;
  });
  qtk::Completer<std::optional<std::string>> request;
  Access::friendRequest(*client) = request;

  client->dispose();
  // Waiters end first, while the client is alive; every module's dispose then finds it disposed.
  EXPECT_EQ(disposedAt, (std::vector<bool>{false, true}));
  ASSERT_TRUE(request.future().isReady());
  EXPECT_EQ(request.future().get(), client_text::kNoServerAnswer);
}

TEST_F(LifecycleTest, EachSessionEndRunsTheSharedStepsAndItsOwn) {
  reports.initialize(*prefs);
  struct Case {
    json frame;
    const char* status;
    bool keepsConnectionId;     // a fresh snapshot that keeps the connection's id
    bool forgetsPrivacyStatus;  // the privacy notice status must be asked again
    bool endsAccountDeletion;   // the waiting account deletion succeeded
  };
  const Case cases[] = {
      {{{"type", "loggedOut"}}, "Çıkış yapıldı.", false, false, false},
      {{{"type", "sessionRevoked"}}, "Oturum kapatıldı.", true, true, false},
      {{{"type", "accountDeleted"}}, "Oturum kapatıldı.", true, true, true},
      {{{"type", "accountBanned"}, {"message", "Yasaklandın."}}, "Yasaklandın.", true, false, false},
      {{{"type", "error"}, {"code", "session_expired"}, {"message", "Süre doldu."}}, "Süre doldu.", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame.dump());
    secrets = std::make_shared<platform::InMemorySecureStore>();
    server = std::make_unique<test::FakeServer>();
    ASSERT_TRUE(startSignedIn({{"heartbeat", true}, {"adminOperations", true}}));
    ASSERT_TRUE(pumpUntil([&] { return reports.attached() && server->countOfType("heartbeat") == 1; }));
    client->e2e().holdSignInPassword("secret");
    Access::pendingArchiveRequests(*client).push_back({"ROOM001", false});
    Access::startProfileLinkLookup(*client);
    Access::setPrivacyNoticeStatus(*client, true, "");
    qtk::Completer<std::optional<std::string>> deletion;
    Access::accountDeletion(*client) = deletion;
    trace.clear();
    traceHooks();

    Access::receive(*client, c.frame);

    // Shared: every module ends its part of the session, the core last.
    EXPECT_EQ(trace["onSessionEnded"], kHookOrder);
    EXPECT_FALSE(client->state().user().has_value());
    EXPECT_TRUE(client->state().connected());
    EXPECT_TRUE(Access::sessionToken(*client).empty());
    EXPECT_FALSE(client->e2e().sessionStarted());
    EXPECT_FALSE(Access::signInPassword(*client).has_value());
    EXPECT_TRUE(Access::pendingArchiveRequests(*client).empty());
    EXPECT_FALSE(client->social().profileLinkLoading());
    EXPECT_FALSE(reports.attached());
    // The heartbeat stopped with the session.
    advance(30s);
    EXPECT_EQ(server->countOfType("heartbeat"), 1u);

    // Its own.
    EXPECT_EQ(client->state().status(), c.status);
    EXPECT_EQ(client->state().clientId(), c.keepsConnectionId ? std::optional<std::string>("client-1") : std::nullopt);
    EXPECT_EQ(client->session().privacyNoticeStatusKnown(), !c.forgetsPrivacyStatus);
    EXPECT_EQ(deletion.future().isReady(), c.endsAccountDeletion);
    client.reset();
  }
}

}  // namespace
}  // namespace quatrima
