// Real clients that relay only through the fake server's key side (E2eRelay): devices that
// sign in with a password, and the helpers the end-to-end tests share.
#pragma once

#include <gtest/gtest.h>

#include "app/services/client/e2e/e2e_module.h"
#include "tests/client/client_fixture.h"
#include "tests/support/e2e_relay.h"

namespace quatrima {

inline constexpr const char* kChannel = "0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b";  // room envelopes name a UUID

class E2eClientTest : public ClientTest {
 protected:
  struct Device {
    std::shared_ptr<platform::InMemorySecureStore> store = std::make_shared<platform::InMemorySecureStore>();
    std::unique_ptr<QuatrimaClient> client;
    E2eModule& e2e() { return client->e2e(); }
  };

  E2eClientTest() : relay(*server) {
    for (const char* user : {"a", "b", "c"}) relay.addUser(user);
    relay.addMember(kChannel, "a");
    relay.addMember(kChannel, "b");
  }

  ~E2eClientTest() override {
    for (auto& device : devices) device->client.reset();
  }

  // A device of `userId` that signs in with `password` and waits until its key set-up ended.
  Device& signIn(const std::string& userId, const std::string& password, bool expectReady = true) {
    auto device = std::make_unique<Device>();
    device->store->write("quatrima_session", "token-" + userId);
    QuatrimaClientConfig configuration = config();
    configuration.secureStore = device->store;
    device->client = std::make_unique<QuatrimaClient>(std::move(configuration));
    device->e2e().holdSignInPassword(password);
    device->client->connect();
    Device& added = *device;
    devices.push_back(std::move(device));
    if (expectReady) {
      EXPECT_TRUE(pumpUntil([&] { return added.e2e().ready(); }, std::chrono::seconds(10)));
    }
    return added;
  }

  void learnPeer(Device& device, const std::string& peer) {
    device.e2e().requestFriendKeys({peer}, true);
    ASSERT_TRUE(pumpUntil([&] { return device.e2e().keyManager().peerCurrentId(peer).has_value(); }));
  }

  template <class T>
  T await(qtk::Future<T> future) {
    EXPECT_TRUE(pumpUntil([&] { return future.isReady(); }, std::chrono::seconds(10)));
    return future.get();
  }

  // The keys of the first frame of `type` the server got, in the order the client wrote them.
  std::vector<std::string> keysOfFirst(const std::string& type) const {
    std::vector<std::string> keys;
    for (const auto& frame : server->frames()) {
      if (frame.type() != type) continue;
      const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(frame.text);
      for (const auto& [key, value] : parsed.items()) keys.push_back(key);
      break;
    }
    return keys;
  }

  bool wireHolds(const std::string& text) const {
    for (const auto& frame : server->frames()) {
      if (frame.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

  test::E2eRelay relay;
  std::vector<std::unique_ptr<Device>> devices;
};

inline FriendMessage directMessage(std::string id, std::string from, std::string to, std::string content) {
  FriendMessage message;
  message.id = std::move(id);
  message.userId = std::move(from);
  message.receiverId = std::move(to);
  message.content = std::move(content);
  return message;
}

inline ChatMessage roomMessage(std::string id, std::string from, std::string content) {
  ChatMessage message;
  message.id = std::move(id);
  message.channelId = kChannel;
  message.userId = std::move(from);
  message.content = std::move(content);
  return message;
}

}  // namespace quatrima
