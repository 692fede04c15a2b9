// The runtime patch: activated from the server's policy after a verified download, cleared when
// the policy drops it, kept across restarts only while its stored copy still verifies.
#include <gtest/gtest.h>

#include "app/platform/preference_store.h"
#include "app/services/diagnostics/diagnostics_service.h"
#include "app/services/update/runtime_patch_service.h"
#include "tests/update/update_test_fixture.h"
#include "tests/support/platform_doubles.h"

namespace quatrima::update::test {
namespace {

// Drives the runtime patch through its whole life: a server policy names a patch, sync() downloads
// and verifies it, and the document is stored beside its signature for initialize() to restore in
// a later run. A new service on the same preference store stands for a restart. The tests watch
// four things together: the active patch, the stored pair, the listener's notifications and the
// recorded diagnostic events. A policy that drops the patch clears it, whereas a replacement that
// fails leaves the active one in place.
constexpr const char* kPatchPath = "/assets/patches/p1.json";

// The default settings hold one script and one number. The indented layout matters because the
// signature covers the exact bytes: the same JSON written compactly would need another signature.
std::string patchDocument(const std::string& id, const std::string& targetVersion,
                          nlohmann::json settings = {{"spotifyBootstrapScript", "run();"},
                                                     {"musicVolumeHoldMilliseconds", 7000}}) {
  return nlohmann::json{{"id", id}, {"targetVersion", targetVersion}, {"settings", settings}}.dump(2);
}

class RuntimePatchTest : public UpdateHostTest {
 protected:
  // Services keep a plain pointer to this object, so it must outlive them. Those created inside a
  // test do not outlast the fixture.
  DiagnosticsService diagnostics{folder.path() / "diagnostics"};
  // Shared by the services a test makes without naming a store, so what one stores the next one
  // finds.
  std::shared_ptr<platform::PreferenceStore> preferences = std::make_shared<platform::InMemoryPreferenceStore>();

  void SetUp() override { awaitValue(diagnostics.initialize()); }

  // An empty store pointer selects the fixture's in-memory one. The restart test passes its own
  // file-backed store instead.
  std::unique_ptr<RuntimePatchService> makeService(std::shared_ptr<platform::PreferenceStore> store = {}) {
    return std::make_unique<RuntimePatchService>(
        RuntimePatchConfig{config(), store ? store : preferences, &diagnostics});
  }

  // Describes a policy that really came from the server and wants a patch. An empty target version
  // means that the policy does not name one.
  RuntimePatchPolicy policy(const std::string& id = "p1", const std::string& path = kPatchPath,
                            const std::string& targetVersion = "") const {
    return {.received = true, .enabled = true, .id = id, .targetVersion = targetVersion, .url = host.url(path)};
  }

  // The runtime-patch events recorded so far, as "level: message (error)".
  std::vector<std::string> events() const {
    std::vector<std::string> found;
    for (const DiagnosticEvent& event : diagnostics.recentEvents()) {
      // Other parts may record events too, and counting them would break the exact comparisons.
      if (event.category != "runtime-patch") continue;
      std::string line = event.level + ": " + event.message;
      if (event.details.contains("error")) line += " (" + event.details["error"].get<std::string>() + ")";
      found.push_back(line);
    }
    return found;
  }

  // Stores a signed patch the way an earlier run did.
  void storeSigned(const std::string& document) {
    // Document and signature live under separate keys and belong together: initialize() accepts
    // the document only if the stored signature fits it.
    preferences->set(kRuntimePatchKey, document);
    preferences->set(kRuntimePatchSignatureKey, key.sign(document));
  }
};

TEST_F(RuntimePatchTest, ActivatesAVerifiedPatchOnceAndKeepsItsSignedCopy) {
  const std::string document = patchDocument("p1", "5.0.83");
  publishSigned(kPatchPath, document);
  auto service = makeService();
  int notifications = 0;
  service->addListener([&] { ++notifications; });

  // Both syncs start before either is awaited, so the second meets a first that is still running.
  const auto first = service->sync(policy());
  const auto second = service->sync(policy());  // waits for the first, then finds it active
  awaitValue(second);
  // Only the second was awaited. That the first is done as well shows they ran one after the
  // other, which is why there is one download, one notification and one event.
  EXPECT_TRUE(first.isReady());
  EXPECT_EQ(service->patchId(), "p1");
  EXPECT_EQ(service->stringSetting("spotifyBootstrapScript"), "run();");
  EXPECT_EQ(service->intSetting(), 7000);
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(host.requestCount(kPatchPath), 1);
  // The copy is kept byte for byte. Storing the parsed JSON in a new layout would make its
  // signature fail at the next start.
  EXPECT_EQ(preferences->getString(kRuntimePatchKey), document);
  // Works because signing the same bytes again gives the same signature text.
  EXPECT_EQ(preferences->getString(kRuntimePatchSignatureKey), key.sign(document));
  EXPECT_EQ(events(), std::vector<std::string>{"info: İmzalı çalışma zamanı yaması uygulandı."});
}

TEST_F(RuntimePatchTest, ClearsThePatchWhenThePolicyNoLongerWantsIt) {
  publishSigned(kPatchPath, patchDocument("p1", ""));
  struct Case {
    std::string name;
    RuntimePatchPolicy policy;
  };
  // Differs from the accepted policy in one flag alone, so the clearing can be put down to that
  // flag.
  RuntimePatchPolicy disabled = policy();
  disabled.enabled = false;
  // The second policy targets 5.0.84 while 5.0.83 is running. The third is enabled and has an id,
  // but nowhere to fetch the patch from.
  const Case cases[] = {
      {"disabled", disabled},
      {"another app version", policy("p1", kPatchPath, "5.0.84")},
      {"no address", RuntimePatchPolicy{.received = true, .enabled = true, .id = "p1"}},
  };
  auto service = makeService();
  int notifications = 0;
  service->addListener([&] { ++notifications; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Activates the patch anew in every round, since the previous round cleared it and clearing
    // nothing would prove nothing.
    awaitValue(service->sync(policy()));
    ASSERT_EQ(service->patchId(), "p1");
    // The activation just above has notified too. Resetting leaves only the notification for the
    // clearing.
    notifications = 0;
    awaitValue(service->sync(c.policy));
    EXPECT_EQ(service->patchId(), "");
    EXPECT_TRUE(service->settings().empty());
    EXPECT_FALSE(preferences->contains(kRuntimePatchKey));
    EXPECT_FALSE(preferences->contains(kRuntimePatchSignatureKey));
    EXPECT_EQ(notifications, 1);
  }
}

TEST_F(RuntimePatchTest, KeepsTheActivePatchWhenAnotherCannotBeApplied) {
  publishSigned(kPatchPath, patchDocument("p1", ""));
  struct Case {
    std::string name;
    std::function<void()> publish;
    RuntimePatchPolicy policy;
    std::string error;
  };
  // The id and target must match on both sides. A policy asking for 5.0.83 is not met by a
  // document with an empty target, although such a document is acceptable when the policy names no
  // target either.
  const Case cases[] = {
      {"another id in the document", [&] { publishSigned("/assets/patches/p2.json", patchDocument("p3", "")); },
       policy("p2", "/assets/patches/p2.json"), update_text::kPatchTargetMismatch},
      {"the document targets another version",
       [&] { publishSigned("/assets/patches/p2.json", patchDocument("p2", "5.0.84")); },
       policy("p2", "/assets/patches/p2.json"), update_text::kPatchTargetMismatch},
      {"the document misses the policy's target", [&] { publishSigned("/assets/patches/p2.json", patchDocument("p2", "")); },
       policy("p2", "/assets/patches/p2.json", "5.0.83"), update_text::kPatchTargetMismatch},
      {"settings are a list",
       [&] { publishSigned("/assets/patches/p2.json", patchDocument("p2", "", nlohmann::json::array({1}))); },
       policy("p2", "/assets/patches/p2.json"), update_text::kPatchSettingsInvalid},
      {"signed with another key",
       [&] {
         // Document and signature are served separately because publishSigned() would use the
         // fixture's key. Building the document twice gives equal bytes, so the signature is
         // genuine and only its key is wrong.
         host.serve("/assets/patches/p2.json", patchDocument("p2", ""));
         host.serve("/assets/patches/p2.sig", quatrima::test::TestSigningKey().sign(patchDocument("p2", "")));
       },
       policy("p2", "/assets/patches/p2.json"), update_text::kSignatureInvalid},
      {"outside the update assets", [] {}, policy("p2", "/patches/p2.json"), update_text::kUntrustedAddress},
  };
  auto service = makeService();
  awaitValue(service->sync(policy()));
  const std::string stored = preferences->getString(kRuntimePatchKey).value_or("");
  // The listener joins after p1 is active, so the count covers the failed replacements alone and
  // must stay at 0.
  int notifications = 0;
  service->addListener([&] { ++notifications; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.publish();
    // Awaiting succeeds even though the patch was refused. The reason is found only in the
    // diagnostics event checked below.
    awaitValue(service->sync(c.policy));  // the failure stays inside the service
    EXPECT_EQ(service->patchId(), "p1");
    EXPECT_EQ(preferences->getString(kRuntimePatchKey), stored);
    EXPECT_EQ(events().back(), std::string("warning: Çalışma zamanı yaması uygulanamadı. (") + c.error + ")");
  }
  EXPECT_EQ(notifications, 0);
}

TEST_F(RuntimePatchTest, SurvivesARestartWhileValidUntilTheServersPolicyDropsIt) {
  const auto file = folder.path() / "preferences.json";
  publishSigned(kPatchPath, patchDocument("p1", "5.0.83"));
  {
    auto store = std::make_shared<platform::JsonFilePreferenceStore>(file);
    auto firstRun = makeService(store);
    awaitValue(firstRun->sync(policy()));
    ASSERT_EQ(firstRun->patchId(), "p1");
    // The next run reads the file, not this object, so the write must be finished before the store
    // goes out of scope.
    awaitValue(store->flush());
  }

  auto store = std::make_shared<platform::JsonFilePreferenceStore>(file);
  auto nextRun = makeService(store);
  // Restores the patch from the file alone, before any policy has been seen and without a request.
  awaitValue(nextRun->initialize());
  EXPECT_EQ(nextRun->patchId(), "p1");
  EXPECT_EQ(nextRun->intSetting(), 7000);
  // The shell's first hand-over carries the client's empty defaults: they say nothing yet.
  awaitValue(nextRun->sync(RuntimePatchPolicy{}));
  EXPECT_EQ(nextRun->patchId(), "p1");
  EXPECT_TRUE(store->contains(kRuntimePatchKey));
  // The server's policy names the same patch: nothing is downloaded again.
  awaitValue(nextRun->sync(policy()));
  // The single request is still the one from the first run. The restored id was enough to
  // recognise the patch as active.
  EXPECT_EQ(host.requestCount(kPatchPath), 1);
  // The server's policy no longer enables it.
  awaitValue(nextRun->sync(RuntimePatchPolicy{.received = true}));
  EXPECT_EQ(nextRun->patchId(), "");
  EXPECT_FALSE(store->contains(kRuntimePatchKey));
}

TEST_F(RuntimePatchTest, DropsAStoredCopyThatNoLongerVerifies) {
  const std::string document = patchDocument("p1", "");
  std::string altered = document;
  // Swaps the script's text inside its quotes, so the document still parses and only the signature
  // can expose the change.
  altered.replace(altered.find("run();"), 6, "steal");
  const std::string otherVersion = patchDocument("p1", "5.0.82");
  struct Case {
    std::string name;
    std::string stored;
    std::optional<std::string> signature;
    std::string error;
  };
  // The last case is correctly signed, which shows that a valid signature is not enough: the patch
  // must also fit the running 5.0.83, and 5.0.82 does not.
  const Case cases[] = {
      {"an altered document", altered, key.sign(document), update_text::kSignatureInvalid},
      {"an altered signature", document, key.sign(altered), update_text::kSignatureInvalid},
      {"no signature", nlohmann::json::parse(document).dump(), std::nullopt, update_text::kSignatureInvalid},
      {"a patch for another version", otherVersion, key.sign(otherVersion), update_text::kPatchTargetMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    preferences->set(kRuntimePatchKey, c.stored);
    // Without a signature nothing is written here. The key is then really absent, because the
    // round before had its stored pair removed.
    if (c.signature) preferences->set(kRuntimePatchSignatureKey, *c.signature);
    // A new service per case starts with no active patch, so a restored id could come only from
    // the stored copy.
    auto service = makeService();
    awaitValue(service->initialize());
    EXPECT_EQ(service->patchId(), "");
    EXPECT_TRUE(service->settings().empty());
    EXPECT_FALSE(preferences->contains(kRuntimePatchKey));
    EXPECT_FALSE(preferences->contains(kRuntimePatchSignatureKey));
    EXPECT_EQ(events().back(), "warning: Saklanan çalışma zamanı yaması doğrulanamadı ve kaldırıldı. (" + c.error + ")");
  }
}

TEST_F(RuntimePatchTest, ReadsItsSettingsByTheirRules) {
  struct Case {
    nlohmann::json holdValue;  // discarded: absent
    int expected;
  };
  // The hold time is kept between 1000 and 15000: 250 rises to 1000 and 20000 drops to 15000.
  // Fractions are cut, so 2500.9 becomes 2500, and text made of digits is read as a number. Other
  // text, a boolean or a missing value gives 5000. -3e300 fits no int, so it must be limited
  // before it is converted.
  const Case cases[] = {{250, 1000},     {20000, 15000}, {2500.9, 2500}, {"7000", 7000},
                        {"abc", 5000},   {true, 5000},   {nlohmann::json::value_t::discarded, 5000},
                        {-3e300, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holdValue.dump());
    // A script setting must be text: the number 42 reads as an empty string and is not turned into
    // "42". The valid script beside it is unaffected.
    nlohmann::json settings = {{"youtubeMusicBootstrapScript", 42}, {"spotifyBootstrapScript", "run();"}};
    if (!c.holdValue.is_discarded()) settings[kVolumeHoldSetting] = c.holdValue;
    // Stores the patch directly instead of downloading it, so each case needs only initialize()
    // and no policy.
    storeSigned(patchDocument("p1", "", settings));
    auto service = makeService();
    awaitValue(service->initialize());
    ASSERT_EQ(service->patchId(), "p1");
    EXPECT_EQ(service->intSetting(), c.expected);
    EXPECT_EQ(service->stringSetting("youtubeMusicBootstrapScript"), "");
    EXPECT_EQ(service->stringSetting("spotifyBootstrapScript"), "run();");
  }
}

}  // namespace
}  // namespace quatrima::update::test
