// A signed-in client in room "ROOM1" (voice channels "voice-1" and "voice-2") on virtual time,
// with the recording fake of the media engine attached the way the program attaches the real
// one. The fake server seats every "joinChannel" at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/services/client/rooms/rooms_module.h"
#include "app/services/client/voice/voice_module.h"
#include "tests/client/client_fixture.h"
#include "tests/support/fake_media_engine.h"

namespace quatrima {

class VoiceTest : public VirtualTimeClientTest {
 protected:
  using json = nlohmann::json;
  using Access = QuatrimaClientTestAccess;

  // Signs in as connection `ownId`; false when the sign-in never arrived.
  bool start(const std::string& ownId, json capabilities = json::object()) {
    secrets->write("quatrima_session", "token-a");
    server->onOpen([capabilities, ownId](test::FakeConnection& connection) {
      connection.send(test::FakeServer::welcomeFrame(capabilities, ownId));
    });
    signInAs("a", "token-a");
    server->answer("joinChannel", [this](test::FakeConnection& connection, const json& frame) {
      if (seatJoins) connection.send({{"type", "channelJoined"}, {"channelId", frame["channelId"]}});
    });
    QuatrimaClientConfig configuration = config();
    configuration.mediaEngine = engine;
    configuration.hotKeys = hotKeys;
    startClient(std::move(configuration));
    client->connect();
    if (!pumpUntil([this] { return client->state().user().has_value(); })) return false;
    std::vector<ChannelInfo> channels(2);
    channels[0].id = "voice-1";
    channels[1].id = "voice-2";
    QuatrimaStateChanges room;
    room.currentRoomId = "ROOM1";
    room.channels = ChannelInfoList(std::move(channels));
    room.homeVisible = false;
    Access::update(*client, room);
    return true;
  }

  // A "roster" naming these connections in `channel`, and optionally invisible voice members.
  void roster(const std::vector<std::string>& ids, const std::string& channel = "voice-1",
              const std::vector<std::string>& hidden = {}) {
    json users = json::array();
    for (const std::string& id : ids) {
      users.push_back({{"id", id}, {"userId", "u-" + id}, {"name", id}, {"channelId", channel}});
    }
    json frame = {{"type", "roster"}, {"users", users}};
    if (!hidden.empty()) frame["hiddenVoicePeerIds"] = hidden;
    receive(frame);
  }

  void receive(const json& frame) {
    Access::receive(*client, frame);
    settle();
  }

  void signal(const std::string& from, const json& data) { receive({{"type", "signal"}, {"from", from}, {"data", data}}); }

  // Joins "voice-1" and waits until the server seated the client.
  void join(const std::string& channel = "voice-1") {
    auto joining = client->voice().joinVoice(channel);
    (void)joining;
    ASSERT_TRUE(pumpUntil([&] { return client->state().voiceChannelId() == channel; })) << "waited for the seat";
    settle();
  }

  // Lets posted work, frames and awaited results run, without moving virtual time.
  void settle() {
    for (int i = 0; i < 4; ++i) test::pumpFor(std::chrono::milliseconds(5), time.get());
  }

  // The "signal" frames sent to `target`, their "data" only.
  std::vector<json> signalsTo(const std::string& target) {
    std::vector<json> data;
    for (const json& frame : server->framesOfType("signal")) {
      if (frame.value("target", "") == target) data.push_back(frame["data"]);
    }
    return data;
  }

  // The types of the frames sent, in order, out of `types`.
  std::vector<std::string> sentOf(std::initializer_list<const char*> types) {
    std::vector<std::string> sent;
    for (const auto& frame : server->frames()) {
      const std::string type = frame.type();
      for (const char* wanted : types) {
        if (type == wanted) sent.push_back(type);
      }
    }
    return sent;
  }

  VoiceMesh& mesh() { return *Access::voiceMesh(*client); }
  test::FakePeerConnection& connection(std::size_t number) { return *engine->peers.at(number - 1); }
  // The connection the mesh holds for `peerId`.
  test::FakePeerConnection* connectionTo(const std::string& peerId) {
    const auto found = mesh().peers().find(peerId);
    if (found == mesh().peers().end()) return nullptr;
    return static_cast<test::FakePeerConnection*>(found->second->connection.get());
  }
  std::vector<std::string> peerIds() {
    std::vector<std::string> ids;
    for (const auto& [id, peer] : mesh().peers()) ids.push_back(id);
    return ids;
  }
  // The operations the engine saw, named without their arguments.
  std::vector<std::string> engineOperations() {
    std::vector<std::string> operations;
    for (const auto& call : engine->log) operations.push_back(call.operation);
    return operations;
  }

  static json offer(const std::string& sdp = "remote-offer") { return {{"description", {{"sdp", sdp}, {"type", "offer"}}}}; }
  static json answer(const std::string& sdp = "remote-answer") { return {{"description", {{"sdp", sdp}, {"type", "answer"}}}}; }
  static json candidate(const std::string& text) {
    return {{"candidate", {{"candidate", text}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}}};
  }

  std::shared_ptr<test::FakeMediaEngine> engine = std::make_shared<test::FakeMediaEngine>();
  bool seatJoins = true;
  // The desktop's hot keys the client registers its shortcuts with; none by default.
  std::shared_ptr<platform::HotKeyService> hotKeys;
};

}  // namespace quatrima
