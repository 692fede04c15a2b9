// A signed-in client on virtual time whose room neighbours (channel keys, outbox pump, voice,
// member listeners) are recording fakes, plus helpers to feed room frames and read what the
// fake server received.
#pragma once

#include <string>
#include <vector>

#include "app/services/client/core/module_ports.h"
#include "app/services/client/rooms/rooms_module.h"
#include "tests/client/client_fixture.h"

namespace quatrima {

// Records every call of the room neighbours as one line, e.g. "keys.request c3".
class RecordingRoomNeighbours final : public RoomChannelKeys,
                                      public OutboxPump,
                                      public RoomVoice,
                                      public RoomMemberListeners,
                                      public VoiceRosterNotices {
 public:
  std::vector<std::string> calls;
  std::set<std::string> loadedChannels;

  bool hasLoaded(const std::string& channelId) const override { return loadedChannels.count(channelId) > 0; }
  void requestChannelKeys(const std::string& channelId) override { calls.push_back("keys.request " + channelId); }
  void dropChannels(const std::vector<std::string>& channelIds) override {
    std::string line = "keys.drop";
    for (const std::string& id : channelIds) line += " " + id;
    calls.push_back(line);
  }
  void clearPendingRoomEnvelopes() override { calls.push_back("keys.clearPending"); }
  void startPump() override { calls.push_back("outbox.pump"); }
  void stopLocal() override { calls.push_back("voice.stopLocal"); }
  void applyPeerVolumes() override { calls.push_back("voice.volumes"); }
  void publishSpeakingState() override { calls.push_back("voice.speaking"); }
  void followRoster() override { calls.push_back("voice.followRoster"); }
  void tournamentTalkCleared() override { calls.push_back("voice.talkCleared"); }
  void readAppActivitySnapshot(const std::function<json_read::View()>&, bool) override { calls.push_back("activity.snapshot"); }
  void voiceRosterArrived(const ImmutableList<RoomUser>& users) override {
    calls.push_back("notices.roster " + std::to_string(users.size()));
  }
  void listFriends() override { calls.push_back("friends.list"); }

  std::size_t countStartingWith(const std::string& prefix) const {
    std::size_t count = 0;
    for (const std::string& call : calls) count += call.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }
};

class RoomsClientTest : public VirtualTimeClientTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startSignedIn({{"roomArchive", true}, {"screenSubscriptions", true}}));
    QuatrimaClientTestAccess::useRoomNeighbours(*client, neighbours);
    clearSent();
  }

  void receive(const nlohmann::json& frame) { QuatrimaClientTestAccess::receive(*client, frame); }
  void update(const QuatrimaStateChanges& changes) { QuatrimaClientTestAccess::update(*client, changes); }
  const QuatrimaState& state() const { return client->state(); }

  // Waits until everything the client sent so far reached the server.
  void sync() {
    const std::string marker = "marker-" + std::to_string(++markers_);
    QuatrimaClientTestAccess::send(*client, {{"type", "testMarker"}, {"id", marker}});
    ASSERT_TRUE(pumpUntil([&] {
      for (const auto& frame : server->framesOfType("testMarker")) {
        if (frame.value("id", "") == marker) return true;
      }
      return false;
    }));
  }

  // Forgets what the client sent so far, once it has all arrived.
  void clearSent() {
    sync();
    server->clearFrames();
  }

  // What the client sent since the last clearSent, as "type" or "type value" lines where
  // `key` names the value shown (markers left out).
  std::vector<std::string> sent(const std::string& key = "channelId") {
    sync();
    std::vector<std::string> lines;
    for (const auto& frame : server->frames()) {
      const std::string type = frame.type();
      if (type == "testMarker") continue;
      lines.push_back(frame.json.contains(key) ? type + " " + frame.json[key].get<std::string>() : type);
    }
    return lines;
  }

  // The frames of `type` sent since the last clearSent, without the envelope's capabilities.
  std::vector<nlohmann::json> sentOfType(const std::string& type) {
    sync();
    std::vector<nlohmann::json> frames = server->framesOfType(type);
    for (auto& frame : frames) frame.erase("capabilities");
    return frames;
  }

  static nlohmann::json channelsJson(int count, const std::string& kind = "normal") {
    nlohmann::json channels = nlohmann::json::array();
    for (int i = 1; i <= count; ++i) {
      channels.push_back({{"id", "c" + std::to_string(i)}, {"name", "Kanal " + std::to_string(i)}, {"kind", kind}});
    }
    return channels;
  }

  void joinRoom(const std::string& roomId, int channelCount) {
    receive({{"type", "roomJoined"}, {"roomId", roomId}, {"roomName", "Oda"}, {"role", "member"},
             {"channels", channelsJson(channelCount)}});
  }

  RecordingRoomNeighbours neighbours;

 private:
  int markers_ = 0;
};

}  // namespace quatrima
