// The update check's verdicts against a local signed web host (404, 500, the same release, a
// newer build), and the deletion dialog's flow against the client and the fake server in
// virtual time (the password check, the server's refusal, the 20 s limit, success).
#include <gtest/gtest.h>

#include "app/screens/security/logic/account_deletion.h"
#include "app/screens/security/logic/update_check.h"
#include "app/services/client/session/session_module.h"
#include "tests/client/client_fixture.h"
#include "tests/update/update_test_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using security::UpdateCheckOutcome;

class UpdateCheck : public update::test::UpdateHostTest {
 protected:
  // Each check builds a new service from the fixture's configuration, so a verdict depends on what
  // the host serves now, not on an earlier check.
  UpdateCheckOutcome check() {
    auto checking = security::checkLinuxUpdates(update::AppUpdateService(config()));
    return awaitValue(checking);
  }
  // Starts from the fixture's manifest and changes three fields. Signing comes last because a
  // signature holds only for the exact bytes it was made over.
  void publish(const char* version, int build, const char* notes) {
    nlohmann::json document = manifest();
    document["version"] = version;
    document["buildNumber"] = build;
    document["notes"] = notes;
    publishSigned(update::kManifestPath, document.dump());
  }
};

// Each step replaces what the host serves at the same path, then checks again.
TEST_F(UpdateCheck, OutcomesOfTheManifest) {
  // Nothing published: the manifest answers 404.
  host.serveStatus(update::kManifestPath, 404);
  UpdateCheckOutcome outcome = check();
  // A 404 has a verdict of its own, so the user reads that nothing is published and not that the
  // check failed.
  EXPECT_EQ(outcome.kind, UpdateCheckOutcome::Kind::notPublished);
  EXPECT_EQ(outcome.snackText, "Şu an Linux güncellemesi yayınlanmamış");

  host.serveStatus(update::kManifestPath, 500);
  outcome = check();
  EXPECT_EQ(outcome.kind, UpdateCheckOutcome::Kind::failed);
  EXPECT_TRUE(outcome.snackText.starts_with("Güncelleme denetlenemedi: ")) << outcome.snackText;
  // The text after the fixed prefix has to carry the status, so the user can tell one failure from
  // another.
  EXPECT_NE(outcome.snackText.find("500"), std::string::npos) << outcome.snackText;

  publish("5.0.83", 83, "");
  outcome = check();
  EXPECT_EQ(outcome.kind, UpdateCheckOutcome::Kind::upToDate);
  EXPECT_EQ(outcome.snackText, "QUATRIMA güncel.");

  // The version name stays at 5.0.83 and only the build rises from 83 to 84, which is enough to
  // count as newer.
  publish("5.0.83", 84, "");
  outcome = check();
  // The later lines read the offer, so a wrong verdict stops the test here. With empty notes, the
  // offer shows the standard text about the package.
  ASSERT_EQ(outcome.kind, UpdateCheckOutcome::Kind::newer);
  EXPECT_EQ(outcome.offerTitle, "Yeni Linux sürümü: 5.0.83 (84)");
  EXPECT_EQ(outcome.offerText, "DEB paketi indirilecek ve sistem paket yükleyicisinde açılacak.");
  ASSERT_TRUE(outcome.offer);
  EXPECT_EQ(outcome.offer->buildNumber, 84);

  // Build 1 is below 83, yet 5.1.0 is still offered: a higher version wins whatever its build
  // number. The notes replace the standard text.
  publish("5.1.0", 1, "Daha hızlı ses.");
  EXPECT_EQ(check().offerText, "Daha hızlı ses.");

  // A signed manifest that is not a valid one fails the check.
  publishSigned(update::kManifestPath, R"({"platform":"linux"})");
  outcome = check();
  EXPECT_EQ(outcome.kind, UpdateCheckOutcome::Kind::failed);
  EXPECT_TRUE(outcome.snackText.starts_with("Güncelleme denetlenemedi: "));
}

class DeletionFlow : public VirtualTimeClientTest {
 protected:
  void SetUp() override {
    // Signing in sends frames of its own; they are cleared so that a test counts only what it
    // causes.
    ASSERT_TRUE(startSignedIn());
    server->clearFrames();
  }

  // The first lambda looks up the client when it is called. This member is built before SetUp
  // signs in, so a client captured by value here would be too early.
  security::AccountDeletionFlow flow{
      [this](const std::string& password) { return client->session().deleteOwnAccount(password); },
      [this](const security::DeletionState& state) { states.push_back(state); }};
  std::vector<security::DeletionState> states;
};

TEST_F(DeletionFlow, AnEmptyFieldSendsNothing) {
  flow.press("");
  // Gives a wrongly sent frame time to arrive before the count is taken.
  test::pumpFor(20ms, time.get());
  EXPECT_EQ(flow.state().error, security::kDeletionEnterPassword);
  EXPECT_EQ(server->countOfType("deleteOwnAccount"), 0u);
}

TEST_F(DeletionFlow, RefusalShowsTheServersMessageAndARetrySendsAgain) {
  // The handler must be in place before the first press, since it supplies the answer that ends
  // the request.
  server->answer("deleteOwnAccount", [](test::FakeConnection& connection, const nlohmann::json&) {
    connection.send({{"type", "error"}, {"code", "invalid_password"}, {"message", "Şifre yanlış."}});
  });
  flow.press("  ");  // spaces are a password like any other
  EXPECT_TRUE(flow.state().deleting);
  EXPECT_EQ(security::deleteButtonLabel(true), "Siliniyor…");
  flow.press("again");  // ignored while the request runs
  ASSERT_TRUE(pumpUntil([&] { return !flow.state().deleting; }));
  // The server's own sentence is shown unchanged. The single frame below also proves that the
  // press with "again" was dropped, not queued.
  EXPECT_EQ(flow.state().error, "Şifre yanlış.");
  const auto sent = server->framesOfType("deleteOwnAccount");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["password"], "  ");

  flow.press("doğru");
  // A refusal leaves the flow usable, so the next press sends a second frame.
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("deleteOwnAccount") == 2; }));
}

TEST_F(DeletionFlow, SilenceEndsAfterTwentySeconds) {
  flow.press("pw");
  // No answer is set up for this request, so once the frame has arrived the server stays silent.
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("deleteOwnAccount") == 1; }));
  // The condition is never true, so the full 19 s pass and the flow must still be waiting. The
  // next step adds up to 2 s and crosses the 20 s limit.
  advanceUntil([] { return false; }, 19s);
  EXPECT_TRUE(flow.state().deleting);
  advanceUntil([&] { return !flow.state().deleting; }, 2s);
  EXPECT_FALSE(flow.state().deleting);
  EXPECT_EQ(flow.state().error, "Sunucudan yanıt alınamadı. Bağlantını kontrol edip tekrar dene.");
  // Silence is not taken as success: the account counts as deleted only when the server says so.
  EXPECT_FALSE(flow.state().deleted);
}

TEST_F(DeletionFlow, AcceptedDeletionEndsTheFlow) {
  server->answer("deleteOwnAccount", [](test::FakeConnection& connection, const nlohmann::json&) {
    connection.send({{"type", "accountDeleted"}});
  });
  flow.press("pw");
  ASSERT_TRUE(pumpUntil([&] { return flow.state().deleted; }));
  EXPECT_FALSE(flow.state().error);
  // Success also signs the client out, not just the dialog's state.
  EXPECT_FALSE(client->state().user().has_value());
}

}  // namespace
}  // namespace quatrima
