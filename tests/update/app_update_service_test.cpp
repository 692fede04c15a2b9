// The update check: version order, the manifest's rules and the signed manifest on the host.
#include <gtest/gtest.h>

#include "app/services/update/app_update_service.h"
#include "tests/update/update_test_fixture.h"

namespace quatrima::update::test {
namespace {

// Checks the update check from its smallest rule upwards: version order, then the comparison with
// the running release, then the manifest's fields, then whole checks against the test host. The
// field cases start from the fixture's valid manifest and change one key, so a failure points at a
// single rule. The whole checks put documents on the host before calling check(), then read either
// an optional release or the failure's text. An empty result has two meanings, which the
// not-published callback tells apart.
TEST(CompareVersions, ComparesDottedPartsAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // Missing parts count as 0, so "5" equals "5.0.0". Parts are numbers, not text: 5.0.10 beats
  // 5.0.9 because 10 > 9, though as text "10" sorts before "9".
  const Case cases[] = {
      {"5.0.10", "5.0.9", 1},  {"5", "5.0.0", 0},         {"5.0", "5.0.0", 0},
      {"5.0.83-beta", "5.0.83", 0}, {"5.0.x", "5.0.0", 0}, {"v6", "5.9.9", 1},
      {"5.0.83", "5.1", -1},   {"99999999999999999999.1", "0.2", -1},  // digits that do not fit count as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const int result = AppUpdateService::compareVersions(c.a, c.b);
    // Reduces the result to -1, 0 or 1, so the comparison may return a number of any size.
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
    // Swapping the arguments must flip the sign, and equal versions must stay equal both ways.
    const int reverse = AppUpdateService::compareVersions(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign);
  }
}

TEST(IsNewer, NeedsAHigherVersionOrTheSameVersionWithAHigherBuild) {
  struct Case {
    const char* version;
    int buildNumber;
    bool newer;
  };
  // The version decides first: 5.0.84 wins even with build 0, and 5.0.82 loses even with build
  // 999. The build counts only between equal versions, where 84 is newer than the running 83 and
  // 83 is not.
  for (const Case& c : {Case{"5.0.83", 84, true}, Case{"5.0.83", 83, false}, Case{"5.0.84", 0, true},
                        Case{"5.0.82", 999, false}}) {
    SCOPED_TRACE(std::string(c.version) + " build " + std::to_string(c.buildNumber));
    AppUpdateInfo info;
    info.version = c.version;
    info.buildNumber = c.buildNumber;
    EXPECT_EQ(AppUpdateService::isNewer(info), c.newer);
  }
}

using LinuxManifestTest = UpdateHostTest;

TEST_F(LinuxManifestTest, ValidatesEveryRuleInOrder) {
  const UpdateConfig resolved = config().resolved();
  const AppUpdateInfo info = AppUpdateInfo::fromVerifiedLinuxManifest(manifest(), resolved);
  EXPECT_EQ(info.version, "5.1.0");
  EXPECT_EQ(info.buildNumber, 90);
  EXPECT_EQ(info.notes, "Yeni sürüm");
  EXPECT_EQ(info.linuxArtifact(LinuxInstallKind::deb).url, host.url("/assets/linux/quatrima.deb"));
  EXPECT_EQ(info.linuxArtifact(LinuxInstallKind::tar).sha256, std::string(64, 'a'));

  struct Case {
    std::string key;
    nlohmann::json value;  // a discarded value removes the key
    std::string expected;
  };
  // Marks "remove this key" because null would itself be a JSON value that a manifest could hold.
  const nlohmann::json removed = nlohmann::json::value_t::discarded;
  // The manifest is stricter than compareVersions: "5.1" and "5.1.0-beta" are refused here, though
  // both can be compared. Numbers must be real JSON integers, so "90" is not parsed and 90.5 is
  // not rounded. A digest needs 64 hex digits: 63 are too few, and "g" is not one.
  const Case cases[] = {
      {"platform", "windows", update_text::kLinuxManifestInvalid},
      {"platform", removed, update_text::kLinuxManifestInvalid},
      {"version", "5.1", update_text::kLinuxManifestInvalid},
      {"version", "5.1.0-beta", update_text::kLinuxManifestInvalid},
      {"version", 510, update_text::kLinuxManifestInvalid},
      {"buildNumber", -1, update_text::kLinuxManifestInvalid},
      {"buildNumber", "90", update_text::kLinuxManifestInvalid},
      {"buildNumber", 90.5, update_text::kLinuxManifestInvalid},
      {"debSize", 0, update_text::kLinuxManifestInvalid},
      {"tarSize", removed, update_text::kLinuxManifestInvalid},
      {"debUrl", "https://elsewhere.test/assets/linux/quatrima.deb", update_text::kUntrustedAddress},
      {"debSha256", std::string(63, 'a'), update_text::kPackageMissing},
      {"debSha256", std::string(63, 'a') + "g", update_text::kPackageMissing},
      // Only the Debian package is ever installed, yet both are checked.
      {"tarSha256", "", update_text::kPackageMissing},
      {"tarUrl", host.url("/other/quatrima.tar.gz"), update_text::kUntrustedAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " = " + c.value.dump());
    // A fresh copy per case keeps one broken key from hiding the next.
    nlohmann::json changed = manifest();
    if (c.value.is_discarded()) {
      changed.erase(c.key);
    } else {
      changed[c.key] = c.value;
    }
    try {
      AppUpdateInfo::fromVerifiedLinuxManifest(changed, resolved);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const UpdateError& error) {
      EXPECT_EQ(std::string(error.what()), c.expected);
    }
  }

  nlohmann::json upperCaseDigest = manifest();
  // Upper-case hex digits are valid and are handed on as written, not folded to lower case.
  upperCaseDigest["debSha256"] = std::string(64, 'F');
  EXPECT_EQ(AppUpdateInfo::fromVerifiedLinuxManifest(upperCaseDigest, resolved).debSha256, std::string(64, 'F'));
}

using UpdateCheckTest = UpdateHostTest;

TEST_F(UpdateCheckTest, OffersAVerifiedNewerRelease) {
  publishSigned(kManifestPath, manifest().dump());
  bool notPublished = false;
  const auto found = awaitValue(AppUpdateService(config()).check([&] { notPublished = true; }));
  // Stops the test here, since reading an empty optional below would be undefined.
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->version, "5.1.0");
  EXPECT_FALSE(notPublished);
}

TEST_F(UpdateCheckTest, RefusesAnyChangedByteOfTheManifestOrItsSignature) {
  const std::string document = manifest().dump();
  const std::string signature = key.sign(document);
  std::string changedDocument = document;
  // The offset 2 skips "5." and lands on the middle digit. The document stays valid JSON of the
  // same length, so only the signature can give the change away.
  changedDocument[document.find("5.1.0") + 2] = '9';  // announces 5.9.0 instead
  std::string changedSignature = signature;
  // Picks a letter that differs from the present one, so the signature is certain to change.
  changedSignature[20] = changedSignature[20] == 'A' ? 'B' : 'A';
  // Each pair leaves one half intact: first a changed document with its old signature, then the
  // original document with a changed signature.
  for (const auto& [served, servedSignature] : {std::pair{changedDocument, signature}, std::pair{document, changedSignature}}) {
    host.serve(kManifestPath, served);
    host.serve(signaturePath(kManifestPath), servedSignature);
    EXPECT_EQ(failureOf(AppUpdateService(config()).check()), update_text::kSignatureInvalid);
  }
}

TEST_F(UpdateCheckTest, TellsAMissingManifestFromAMissingSignature) {
  bool notPublished = false;
  EXPECT_FALSE(awaitValue(AppUpdateService(config()).check([&] { notPublished = true; })).has_value());
  EXPECT_TRUE(notPublished);

  notPublished = false;
  // Serves the document alone. The 404 now belongs to the signature and is a failure, not "nothing
  // published".
  host.serve(kManifestPath, manifest().dump());
  EXPECT_EQ(failureOf(AppUpdateService(config()).check([&] { notPublished = true; })),
            std::string(update_text::kHttpFailedPrefix) + "404");
  EXPECT_FALSE(notPublished);
}

TEST_F(UpdateCheckTest, RefusesARedirectedManifest) {
  // The target is correctly signed, so following the redirect would succeed. The refusal therefore
  // comes from the redirect itself, and the request count shows that the target was not fetched.
  publishSigned("/assets/linux/moved.json", manifest().dump());
  host.serveStatus(kManifestPath, 302, host.url("/assets/linux/moved.json"));
  EXPECT_EQ(failureOf(AppUpdateService(config()).check()), std::string(update_text::kHttpFailedPrefix) + "302");
  EXPECT_EQ(host.requestCount("/assets/linux/moved.json"), 0);
}

TEST_F(UpdateCheckTest, OffersNothingForTheRunningRelease) {
  // A valid, signed manifest for 5.0.83 build 83 yields the same empty result as a missing one.
  // Only the untouched flag shows that a manifest was found.
  nlohmann::json same = manifest();
  same["version"] = "5.0.83";
  same["buildNumber"] = 83;
  publishSigned(kManifestPath, same.dump());
  bool notPublished = false;
  EXPECT_FALSE(awaitValue(AppUpdateService(config()).check([&] { notPublished = true; })).has_value());
  EXPECT_FALSE(notPublished);
}

}  // namespace
}  // namespace quatrima::update::test
