// Prepares what a returning user's start finds, for the signed-in start-up figures: signs a user
// of the development server in once with the client itself, so the session token (and the
// end-to-end keys set up at sign-in) sit in the desktop's secret store as after any sign-in,
// acknowledges the privacy notice on the server and marks the first-run introduction done in
// the preferences file given. start_probe.sh copies that file into each fresh home.
//
//   bench_sign_in_home <server url> <user> <password> <preferences file>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/platform/preference_store.h"
#include "app/platform/secure_store.h"
#include "app/services/app_sounds/audio_player.h"
#include "app/services/client/core/client_text.h"
#include "app/services/client/session/session_module.h"
#include "app/services/quatrima_client.h"
#include "app/shell/shell_events.h"
#include "tests/support/loop_pump.h"

namespace {

using namespace quatrima;
using namespace std::chrono_literals;

int fail(const char* what) {
  std::fprintf(stderr, "bench_sign_in_home: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_sign_in_home <server url> <user> <password> <preferences file>\n");
    return 2;
  }
  auto preferences = std::make_shared<platform::JsonFilePreferenceStore>(argv[4]);
  auto secrets = std::make_shared<platform::LibsecretSecureStore>();
  QuatrimaClientConfig config;
  config.serverUrl = argv[1];
  config.preferences = preferences;
  config.secureStore = secrets;
  config.makeAudioPlayer = [] { return std::unique_ptr<AudioPlayer>(); };
  auto client = std::make_unique<QuatrimaClient>(config);
  client->connect();
  if (!test::pumpUntil([&] { return client->state().connected(); }, nullptr, 20s)) return fail("no connection");
  client->session().login(argv[2], argv[3]);
  if (!test::pumpUntil([&] { return client->state().user().has_value(); }, nullptr, 20s)) {
    return fail(("not signed in: " + client->state().status()).c_str());
  }
  if (!test::pumpUntil([&] { return client->session().privacyNoticeStatusKnown(); }, nullptr, 20s)) {
    return fail("the privacy notice's status did not come");
  }
  if (client->privacyNoticePending()) {
    client->session().acknowledgePrivacyNotice(client->session().privacyNoticeVersion());
    if (!test::pumpUntil([&] { return !client->privacyNoticePending(); }, nullptr, 20s)) {
      return fail("the privacy notice was not acknowledged");
    }
  }
  // The token goes to the secret store after the answer; read it back from there.
  const auto storedToken = [&]() -> std::optional<std::string> {
    const qtk::Future<std::optional<std::string>> reading = secrets->read(client_text::kSessionKey);
    if (!test::pumpUntil([&] { return reading.isReady(); }, nullptr, 20s) || reading.error()) return std::nullopt;
    return reading.get();
  };
  bool tokenStored = false;
  for (int attempt = 0; attempt < 50 && !tokenStored; ++attempt) {
    tokenStored = storedToken().value_or("") != "";
    if (!tokenStored) test::pumpFor(200ms);
  }
  if (!tokenStored) return fail("the session token did not reach the secret store");
  // What the sign-in set up in the background (the end-to-end keys) settles before the end.
  test::pumpFor(3s);
  preferences->set(shell_text::kOnboardingCompletedKey, true);
  bool flushed = false;
  preferences->flush().then([&](const qtk::Future<void>&) { flushed = true; });
  if (!test::pumpUntil([&] { return flushed; }, nullptr, 20s)) return fail("the preferences were not written");
  client->dispose();
  std::printf("signed in as %s\n", argv[2]);
  return 0;
}
