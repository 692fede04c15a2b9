// The shared set-up of the update tests: a local HTTPS web host under a test root, a signing
// key, a fake process launcher and a home folder, wired into an UpdateConfig.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/platform/process_launcher.h"
#include "app/services/e2e/crypto_primitives.h"
#include "app/services/update/update_config.h"
#include "app/services/update/update_errors.h"
#include "tests/support/loop_pump.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"
#include "tests/update/update_test_host.h"
#include "toolkit/async/future.h"
#include "tests/support/platform_doubles.h"

namespace quatrima::update::test {

using namespace std::chrono_literals;
using quatrima::test::pumpUntil;

// The package every valid manifest announces, and its digest.
inline const std::string kPackage = [] {
  std::string bytes(300000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) % 256);
  return bytes;
}();

class UpdateHostTest : public ::testing::Test {
 protected:
  quatrima::test::TempFolder folder;
  quatrima::test::TestCertificates certificates = quatrima::test::makeTestCertificates(folder.path(), "web");
  quatrima::test::UpdateTestHost host{certificates};
  quatrima::test::TestSigningKey key;
  std::shared_ptr<platform::FakeProcessLauncher> launcher = std::make_shared<platform::FakeProcessLauncher>();
  std::filesystem::path home = folder.path() / "home";

  UpdateConfig config() const {
    UpdateConfig config;
    config.webHost = host.authority();
    config.publicKey = key.publicKeyBase64();
    config.trustedRootPem = certificates.rootPem;
    config.home = home.string();
    config.launcher = launcher;
    return config;
  }

  // Serves `document` at `path` (ending in ".json") and its signature beside it.
  void publishSigned(const std::string& path, const std::string& document) {
    host.serve(path, document);
    host.serve(signaturePath(path), key.sign(document));
  }

  static std::string signaturePath(const std::string& documentPath) {
    return documentPath.substr(0, documentPath.size() - 5) + ".sig";
  }

  static std::string packageDigest() {
    std::string hex;
    for (const uint8_t byte : crypto::sha256(crypto::asBytes(kPackage))) {
      static constexpr char kDigits[] = "0123456789abcdef";
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 0xF];
    }
    return hex;
  }

  // A valid manifest for version 5.1.0 whose packages live on the host.
  nlohmann::json manifest() const {
    return {{"platform", "linux"},
            {"version", "5.1.0"},
            {"buildNumber", 90},
            {"notes", "  Yeni sürüm  "},
            {"debSize", kPackage.size()},
            {"tarSize", 1},
            {"debUrl", host.url("/assets/linux/quatrima.deb")},
            {"debSha256", packageDigest()},
            {"tarUrl", host.url("/assets/linux/quatrima.tar.gz")},
            {"tarSha256", std::string(64, 'a')}};
  }

  // Waits for the future (a real-time loop, or `virtualTime` when given) and returns its value.
  template <class T>
  static T awaitValue(const qtk::Future<T>& future, qtk::VirtualScheduler* virtualTime = nullptr) {
    EXPECT_TRUE(pumpUntil([&] { return future.isReady(); }, virtualTime, 20s));
    return future.get();
  }

  // Waits for the future, which must fail, and returns its error text.
  template <class T>
  static std::string failureOf(const qtk::Future<T>& future, qtk::VirtualScheduler* virtualTime = nullptr) {
    if (!pumpUntil([&] { return future.isReady(); }, virtualTime, 20s)) return "(still running)";
    try {
      future.get();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "(succeeded)";
  }
};

}  // namespace quatrima::update::test
