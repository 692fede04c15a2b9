// Real clients against the development server in the test process: each device has its own
// stores, so two devices are two people (or one person on two machines).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/client/client_fixture.h"
#include "tests/support/dev_server_fixture.h"

namespace quatrima {

class DevServerClientTest : public ClientTest {
 protected:
  struct Device {
    std::shared_ptr<platform::InMemoryPreferenceStore> prefs = std::make_shared<platform::InMemoryPreferenceStore>();
    std::shared_ptr<platform::InMemorySecureStore> store = std::make_shared<platform::InMemorySecureStore>();
    std::unique_ptr<QuatrimaClient> client;
    const QuatrimaState& state() const { return client->state(); }
  };

  explicit DevServerClientTest(std::filesystem::path stateFile = {}) : dev(std::make_unique<test::TestDevServer>(std::move(stateFile))) {}
  ~DevServerClientTest() override { devices.clear(); }

  // A device connected to the server and welcomed; `store` shares the secure store of another
  // device (the same installation started again).
  Device& connect(std::shared_ptr<platform::InMemorySecureStore> store = nullptr) {
    auto device = std::make_unique<Device>();
    if (store) device->store = std::move(store);
    QuatrimaClientConfig configuration = config(dev->url());
    configuration.preferences = device->prefs;
    configuration.secureStore = device->store;
    device->client = std::make_unique<QuatrimaClient>(std::move(configuration));
    device->client->connect();
    Device& added = *device;
    devices.push_back(std::move(device));
    EXPECT_TRUE(pumpUntil([&] { return added.state().connected(); })) << "waiting for the welcome";
    return added;
  }

  // A device signed in as a seeded user with its password, its keys set up.
  Device& signIn(const std::string& username) {
    Device& device = connect();
    device.client->session().login(username, dev->password(username));
    EXPECT_TRUE(pumpUntil([&] { return device.state().user().has_value() && device.client->e2e().ready(); },
                          std::chrono::seconds(10)))
        << "waiting for " << username << " to sign in and set up keys; status: " << device.state().status();
    return device;
  }

  std::string idOf(const std::string& username) const { return dev->user(username).id; }

  std::unique_ptr<test::TestDevServer> dev;
  std::vector<std::unique_ptr<Device>> devices;
};

}  // namespace quatrima
