// A client wired to in-memory stores, a private diagnostics log and a fake server.
//
// Real-time tests pump the GLib loop; virtual-time tests (VirtualTimeClientTest) also own every
// timer through a qtk::VirtualScheduler, installed before anything else and removed last.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/platform/preference_store.h"
#include "app/platform/process_launcher.h"
#include "app/platform/secure_store.h"
#include "app/services/diagnostics/diagnostics_service.h"
#include "app/services/diagnostics/remote_reports.h"
#include "app/services/quatrima_client.h"
#include "tests/support/client_test_access.h"
#include "tests/support/fake_server.h"
#include "tests/support/loop_pump.h"
#include "tests/support/temp_folder.h"
#include "toolkit/async/scheduler.h"
#include "tests/support/platform_doubles.h"
#include "tests/support/recording_audio_player.h"
#include "tests/audio/fake_audio_devices.h"
#include "tests/audio/fake_mic_loopback.h"

namespace quatrima {

class ClientTest : public ::testing::Test {
 protected:
  explicit ClientTest(bool virtualTime = false) {
    if (virtualTime) {
      time = std::make_unique<qtk::ScopedVirtualScheduler>();
      time->setWallTime(std::chrono::system_clock::time_point(std::chrono::seconds(1'750'000'000)));
    }
    server = std::make_unique<test::FakeServer>();
  }

  ~ClientTest() override {
    client.reset();
    server.reset();
    test::pumpFor(std::chrono::milliseconds(5), time.get());
  }

  QuatrimaClientConfig config(const std::string& url = {}) {
    QuatrimaClientConfig result;
    result.serverUrl = url.empty() ? server->url() : url;
    result.trustedRootPem = std::string(QUATRIMA_SOURCE_DIR) + "/assets/certificates/isrg-root-x1.pem";
    result.preferences = prefs;
    result.secureStore = secrets;
    result.launcher = launcher;
    result.diagnostics = &log;
    result.remoteReports = &reports;
    // No test opens a real microphone or writes the desktop's autostart folder.
    result.makeAudioPlayer = [log = sounds] { return std::make_unique<test::RecordingAudioPlayer>(log); };
    result.settingsDevices.makeMicLoopback = micLoopbacks.factory();
    result.settingsDevices.audioDevices = audioDevices;
    result.settingsDevices.autostart = AutostartSources{(folder.path() / "config").string(), folder.path().string()};
    return result;
  }

  QuatrimaClient& startClient(QuatrimaClientConfig configuration) {
    client = std::make_unique<QuatrimaClient>(std::move(configuration));
    client->addListener([this] { ++notifications; });
    return *client;
  }
  QuatrimaClient& startClient() { return startClient(config()); }

  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds realTimeout = std::chrono::seconds(5)) {
    return test::pumpUntil(done, time.get(), realTimeout);
  }

  // Every new connection is welcomed with these capabilities.
  void welcomeWith(nlohmann::json capabilities = nlohmann::json::object()) {
    server->onOpen([capabilities](test::FakeConnection& connection) {
      connection.send(test::FakeServer::welcomeFrame(capabilities));
    });
  }

  // "resume" and "login" are answered with "authSuccess" for `userId`.
  void signInAs(const std::string& userId, const std::string& token) {
    const auto answer = [userId, token](test::FakeConnection& connection, const nlohmann::json&) {
      connection.send(test::FakeServer::authSuccessFrame(token, test::FakeServer::userJson(userId, userId + "-name")));
    };
    server->answer("resume", answer);
    server->answer("login", answer);
  }

  // Connects and waits until the server's welcome arrived.
  void connectAndWelcome() {
    client->connect();
    ASSERT_TRUE(pumpUntil([this] { return client->state().connected(); }));
  }

  // Starts a client whose stored session the server resumes as user "a", records its timeline
  // and waits until it is signed in; false when the sign-in never arrived.
  bool startSignedIn(nlohmann::json capabilities = nlohmann::json::object()) {
    secrets->write("quatrima_session", "token-a");
    welcomeWith(std::move(capabilities));
    signInAs("a", "token-a");
    startClient();
    recordTimeline();
    client->connect();
    return pumpUntil([this] { return client->state().user().has_value(); });
  }

  // Puts the client in a room with a text and a voice channel, as "roomJoined" would.
  void enterRoom(const std::string& roomId, const std::string& textChannel, const std::string& voiceChannel) {
    QuatrimaStateChanges changes;
    changes.currentRoomId = roomId;
    changes.selectedChannelId = textChannel;
    changes.voiceChannelId = voiceChannel;
    changes.homeVisible = false;
    changes.muted = true;
    QuatrimaClientTestAccess::update(*client, changes);
  }

  // What the listeners saw, in order: when attempts started and when connections were lost.
  struct Timeline {
    std::vector<std::chrono::steady_clock::time_point> attemptStarts;
    std::vector<std::chrono::steady_clock::time_point> losses;
    std::vector<std::string> lossReasons;
  };
  // Records the timeline from every notification of the current client.
  void recordTimeline() {
    client->addListener([this] {
      const bool connecting = client->isConnecting();
      if (connecting && !wasConnecting_) timeline.attemptStarts.push_back(qtk::Scheduler::current().now());
      wasConnecting_ = connecting;
      // An attempt shows "Sunucuya bağlanılıyor…" before it opens the socket; the next loss
      // reason after that is this attempt's loss.
      const std::string& status = client->state().status();
      if (status == client_text::kConnecting) awaitingLoss_ = true;
      if (awaitingLoss_ && client->connectionLost() && !client->state().connected() && lossReported(status)) {
        timeline.losses.push_back(qtk::Scheduler::current().now());
        timeline.lossReasons.push_back(status);
        awaitingLoss_ = false;
      }
    });
  }
  static bool lossReported(const std::string& status) {
    return status.rfind(client_text::kConnectFailedPrefix, 0) == 0 || status == client_text::kServerUnreachable ||
           status == client_text::kConnectionDropped || status == client_text::kHeartbeatSilent;
  }

  std::unique_ptr<qtk::ScopedVirtualScheduler> time;  // first: it outlives every timer
  test::TempFolder folder;
  std::shared_ptr<platform::InMemoryPreferenceStore> prefs = std::make_shared<platform::InMemoryPreferenceStore>();
  std::shared_ptr<platform::InMemorySecureStore> secrets = std::make_shared<platform::InMemorySecureStore>();
  std::shared_ptr<platform::FakeProcessLauncher> launcher = std::make_shared<platform::FakeProcessLauncher>();
  test::FakeMicLoopbacks micLoopbacks;
  std::shared_ptr<test::FakeAudioDevices> audioDevices = std::make_shared<test::FakeAudioDevices>();
  std::shared_ptr<test::SoundLog> sounds = std::make_shared<test::SoundLog>();
  DiagnosticsService log{folder.path() / "diagnostics"};
  RemoteReports reports{log};
  std::unique_ptr<test::FakeServer> server;
  std::unique_ptr<QuatrimaClient> client;
  int notifications = 0;
  Timeline timeline;

 private:
  bool wasConnecting_ = false;
  bool awaitingLoss_ = false;
};

class VirtualTimeClientTest : public ClientTest {
 protected:
  VirtualTimeClientTest() : ClientTest(true) {}

  // Moves virtual time on in small steps, letting socket traffic through at each one, until
  // `done` holds or `limit` of virtual time passed. Returns the virtual time that passed.
  std::chrono::milliseconds advanceUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                                         std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
    std::chrono::milliseconds passed{0};
    while (!done() && passed < limit) {
      time->advance(step);
      passed += step;
      test::pumpUntil([] { return false; }, time.get(), std::chrono::milliseconds(3));
    }
    return passed;
  }

  // Moves virtual time on by `by`, in steps, with socket traffic flowing.
  void advance(std::chrono::milliseconds by, std::chrono::milliseconds step = std::chrono::milliseconds(500)) {
    advanceUntil([] { return false; }, by, step);
  }
};

}  // namespace quatrima
