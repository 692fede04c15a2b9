// Two-factor sign-in, password reset and a restart from the state file, with real clients.
#include <chrono>

#include "devserver/totp.h"
#include "tests/devserver/devserver_fixture.h"

namespace quatrima {
namespace {

// Computed from the clock at each call, so callers ask again just before sending instead of
// keeping a code that would expire. A secret that gives no code yields an empty string.
std::string currentCode(const std::string& secret) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return devserver::totpCode(secret, now.count()).value_or("");
}

TEST_F(DevServerClientTest, AnAccountWithAnAuthenticatorSignsInWithItsCode) {
  Device& deniz = signIn("deniz");
  const std::string password = dev->password("deniz");
  deniz.client->session().beginTwoFactorSetup(password);
  ASSERT_TRUE(pumpUntil([&] { return deniz.state().twoFactorSetupSecret().has_value(); })) << deniz.state().status();
  const std::string secret = *deniz.state().twoFactorSetupSecret();
  deniz.client->session().confirmTwoFactorSetup(password, "000000");
  // The refusal is waited for before the right code goes out, so the two answers cannot be
  // confused.
  ASSERT_TRUE(pumpUntil([&] { return deniz.state().status() == "Doğrulama kodu yanlış."; })) << deniz.state().status();
  deniz.client->session().confirmTwoFactorSetup(password, currentCode(secret));
  ASSERT_TRUE(pumpUntil([&] { return deniz.state().twoFactorEnabled(); })) << deniz.state().status();

  // The password alone no longer signs in: the code is asked for, a wrong one refused.
  Device& other = connect();
  // This device has its own empty stores, so nothing remembered by the first one can help it sign
  // in.
  other.client->session().login("deniz", password);
  ASSERT_TRUE(pumpUntil([&] { return other.state().twoFactorRequired(); })) << other.state().status();
  EXPECT_FALSE(other.state().user().has_value());
  // The wrong code must really be wrong: should the current code happen to be 123456, 654321 is
  // sent instead.
  other.client->session().confirmTwoFactorLogin("123456" == currentCode(secret) ? "654321" : "123456");
  ASSERT_TRUE(pumpUntil([&] { return other.state().status() == "Doğrulama kodu yanlış."; })) << other.state().status();
  other.client->session().confirmTwoFactorLogin(currentCode(secret));
  ASSERT_TRUE(pumpUntil([&] { return other.state().user().has_value() && other.client->e2e().ready(); }, std::chrono::seconds(10)))
      << other.state().status();
  EXPECT_EQ(other.state().user()->userId, idOf("deniz"));
}

TEST_F(DevServerClientTest, APasswordIsResetWithThePrintedCodeAndTheOldOneStopsWorking) {
  Device& device = connect();
  device.client->session().requestPasswordReset("ekin@quatrima.test");
  ASSERT_TRUE(pumpUntil([&] { return device.state().passwordResetRequested(); })) << device.state().status();
  const auto code = dev->codeFor("passwordReset", "ekin@quatrima.test");
  ASSERT_TRUE(code.has_value());
  // An address without an account gets the same answer and no code.
  device.client->session().requestPasswordReset("kimse@quatrima.test");
  EXPECT_FALSE(dev->codeFor("passwordReset", "kimse@quatrima.test").has_value());

  // As with the authenticator, the wrong code is picked to differ from the real one: 999999, or
  // 888888 when the real one is 999999.
  device.client->session().confirmPasswordReset("ekin@quatrima.test", "yepyeni-sifre", "999999" == *code ? "888888" : "999999");
  ASSERT_TRUE(pumpUntil([&] { return device.state().status() == "Sıfırlama kodu yanlış ya da süresi dolmuş."; }))
      << device.state().status();
  // The same code is used again after the refused attempt, so one wrong try must not use it up.
  device.client->session().confirmPasswordReset("ekin@quatrima.test", "yepyeni-sifre", *code);
  ASSERT_TRUE(pumpUntil([&] { return device.state().passwordResetCompleted(); })) << device.state().status();

  // The fixture still returns the password the account was seeded with, which is now the old one.
  // It is tried first, while the device is signed out; the new one follows on the same connection.
  device.client->session().login("ekin", dev->password("ekin"));
  ASSERT_TRUE(pumpUntil([&] { return device.state().status() == "Kullanıcı adı veya şifre yanlış."; })) << device.state().status();
  device.client->session().login("ekin", "yepyeni-sifre");
  EXPECT_TRUE(pumpUntil([&] { return device.state().user().has_value(); })) << device.state().status();
}

TEST_F(DevServerClientTest, ARestartFromTheStateFileKeepsAccountsAndMessages) {
  const std::filesystem::path stateFile = folder.path() / "devserver-state.json";
  // Replaces the fixture's own server, which was started without a state file. No device is
  // connected yet, so none loses its server.
  dev = std::make_unique<test::TestDevServer>(stateFile);
  // The password and the id are copied now, while the server that seeded these accounts is
  // running; the one started later reports no seeded users.
  const std::string password = dev->password("deniz");
  const std::string ekinId = idOf("ekin");
  {
    Device& deniz = signIn("deniz");
    // signIn returns once ekin's keys are set up, so they exist before a message is sent to ekin.
    signIn("ekin");
    auto sending = deniz.client->social().sendFriendMessageTo(ekinId, "yeniden başlatmadan önce");
    const std::size_t before = dev->server().state().directMessages.size();
    // Both ends are waited for: the sender's result and one more message in the server's state.
    // Going on earlier could restart the server before there was anything to keep.
    ASSERT_TRUE(pumpUntil([&] { return sending.isReady() && dev->server().state().directMessages.size() == before + 1; },
                          std::chrono::seconds(10)))
        << "the message stored";
  }
  // The order matters: the clients go before the server they are connected to, and the old server
  // is destroyed before another opens the same file. Assigning the new one directly would build it
  // while the old one was still alive.
  devices.clear();
  dev.reset();

  dev = std::make_unique<test::TestDevServer>(stateFile);
  EXPECT_TRUE(dev->server().seededUsers().empty()) << "nothing seeded again over a kept state";
  // Connected without handing over the earlier secure store, so the keys cannot come from this
  // device.
  Device& deniz = connect();
  deniz.client->session().login("deniz", password);
  ASSERT_TRUE(pumpUntil([&] { return deniz.state().user().has_value() && deniz.client->e2e().ready(); }, std::chrono::seconds(10)))
      << deniz.state().status();
  deniz.client->social().selectFriend(ekinId);
  EXPECT_TRUE(pumpUntil([&] {
    const FriendMessageList* conversation = deniz.state().friendMessages().find(ekinId);
    return conversation != nullptr && std::any_of(conversation->begin(), conversation->end(), [](const FriendMessage& message) {
             return message.content == "yeniden başlatmadan önce";
           });
  }, std::chrono::seconds(10))) << "the message read back, its key restored from the kept backup: " << [&] {
    // Runs just when the expectation fails, and lists what the conversation held instead.
    std::string shown;
    if (const FriendMessageList* conversation = deniz.state().friendMessages().find(ekinId)) {
      for (const FriendMessage& message : *conversation) shown += message.content + " | ";
    }
    return shown;
  }();
}

}  // namespace
}  // namespace quatrima
