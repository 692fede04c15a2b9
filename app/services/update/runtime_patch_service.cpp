/*
 * Keeps at most one patch active, in memory as patchId_ and settings_ and in the preferences as
 * signed bytes plus signature. Each sync first makes sure the stored copy has been loaded, then
 * compares the policy with patchId_ and clears, keeps or replaces the patch. A replacement goes
 * through fetchVerifiedSignedDocument and activate, which changes state only after its checks
 * pass.
 */
#include "app/services/update/runtime_patch_service.h"

#include <algorithm>
#include <cmath>

#include "app/build_config.h"
#include "app/models/json_read.h"
#include "app/models/text_units.h"
#include "app/platform/preference_store.h"
#include "app/services/diagnostics/diagnostics_service.h"
#include "app/services/update/app_update_service.h"
#include "app/services/update/update_errors.h"

namespace quatrima::update {
namespace {

constexpr const char* kCategory = "runtime-patch";

std::string trimmed(const std::string& text) { return std::string(trimWhitespace(text)); }

// A patch may name no target, or must name this app's version.
bool targetsThisApp(const std::string& targetVersion) {
  // Equality is by parts, not by text, so a target of 5.0 matches an app version of 5.0.0.
  return targetVersion.empty() || AppUpdateService::compareVersions(targetVersion, build_config::kAppVersion) == 0;
}

}  // namespace

RuntimePatchService& RuntimePatchService::instance() {
  // Allocated and never deleted, so the service is not destroyed at program exit while other code
  // may still use it.
  static RuntimePatchService* const service = new RuntimePatchService();
  return *service;
}

RuntimePatchService::RuntimePatchService(RuntimePatchConfig config) : config_(std::move(config)) {
  config_.update = config_.update.resolved();
  if (!config_.preferences) config_.preferences = platform::processPreferenceStore();
  if (config_.diagnostics == nullptr) config_.diagnostics = &DiagnosticsService::instance();
}

// A suspended runSync holds its own reference to this flag and stops touching members once it
// reads false.
RuntimePatchService::~RuntimePatchService() { *alive_ = false; }

qtk::Future<void> RuntimePatchService::initialize() {
  if (!initialized_) {
    initialized_ = true;
    loadStored();
  }
  return qtk::Future<void>::ready();
}

void RuntimePatchService::loadStored() {
  const platform::PreferenceStore& preferences = *config_.preferences;
  if (!preferences.contains(kRuntimePatchKey)) return;
  const std::optional<std::string> text = preferences.getString(kRuntimePatchKey);
  if (text && text->empty()) return;
  try {
    // The stored copy runs inside the user's signed-in web players: it is trusted no more than
    // a fresh download, so its signature is checked again at every start.
    const std::string signature = preferences.getString(kRuntimePatchSignatureKey).value_or("");
    const nlohmann::json document =
        verifySignedUpdateManifest(text.value_or(""), signature, config_.update.publicKey);
    if (!targetsThisApp(json_read::readTrimmedText(document, {"targetVersion"}))) {
      throw UpdateError(update_text::kPatchTargetMismatch);
    }
    // Set only after signature and target have passed, so a rejected copy leaves patchId_ empty
    // and the next sync that wants a patch downloads it again.
    patchId_ = json_read::readTrimmedText(document, {"id"});
    const auto settings = document.find("settings");
    settings_ = settings != document.end() && settings->is_object() ? *settings : nlohmann::json::object();
  } catch (const UpdateError& error) {
    removeStored();
    record(update_text::kStoredPatchDropped, "warning", {{"error", error.what()}});
  }
}

qtk::Future<void> RuntimePatchService::sync(RuntimePatchPolicy policy) {
  return syncs_.enqueue([this, policy] { return runSync(policy); });
}

qtk::Future<void> RuntimePatchService::runSync(RuntimePatchPolicy policy) {
  const std::shared_ptr<bool> alive = alive_;
  // The stored patch must be loaded before the comparison below; otherwise patchId_ would be empty
  // and a patch already stored would be fetched again.
  auto initializing = initialize();
  co_await initializing;
  if (!*alive || !policy.received) co_return;

  policy.id = trimmed(policy.id);
  policy.targetVersion = trimmed(policy.targetVersion);
  policy.url = trimmed(policy.url);
  const bool wanted = policy.enabled && !policy.id.empty() && !policy.url.empty() && targetsThisApp(policy.targetVersion);

  if (!wanted) {
    if (patchId_.empty()) co_return;
    removeStored();
    patchId_.clear();
    settings_ = nlohmann::json::object();
    notifyListeners();
    co_return;
  }
  // The id alone decides: a document changed under the same id is not fetched, so new settings
  // need a new id.
  if (patchId_ == policy.id) co_return;

  std::string failure;
  try {
    auto fetching = fetchVerifiedSignedDocument(policy.url, config_.update);
    const SignedDocument document = co_await fetching;
    if (!*alive) co_return;
    activate(document, policy);
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (!*alive || failure.empty()) co_return;
  // The active patch, if any, stays.
  record(update_text::kPatchFailed, "warning", {{"patchId", policy.id}, {"error", failure}});
}

void RuntimePatchService::activate(const SignedDocument& document, const RuntimePatchPolicy& policy) {
  const std::string id = json_read::readTrimmedText(document.object, {"id"});
  const std::string targetVersion = json_read::readTrimmedText(document.object, {"targetVersion"});
  // The policy's target is compared as text, the app's by parts. With app version 5.0.0, a policy
  // target of 5.0 and a document target of 5.0.0 do not match, though each fits the app on its
  // own.
  const bool matches = id == policy.id && (policy.targetVersion.empty() || targetVersion == policy.targetVersion) &&
                       targetsThisApp(targetVersion);
  if (!matches) throw UpdateError(update_text::kPatchTargetMismatch);
  const auto settings = document.object.find("settings");
  if (settings == document.object.end() || !settings->is_object()) {
    throw UpdateError(update_text::kPatchSettingsInvalid);
  }

  // The bytes are stored as received, since a re-serialised object could differ from what was
  // signed and fail the check in loadStored.
  config_.preferences->set(kRuntimePatchKey, document.bytes);
  config_.preferences->set(kRuntimePatchSignatureKey, document.signature);
  patchId_ = id;
  settings_ = *settings;
  // Both members are already replaced, so a listener never sees the new id with the old settings.
  notifyListeners();
  record(update_text::kPatchApplied, "info", {{"patchId", id}, {"targetVersion", targetVersion}});
}

void RuntimePatchService::removeStored() {
  config_.preferences->remove(kRuntimePatchKey);
  config_.preferences->remove(kRuntimePatchSignatureKey);
}

void RuntimePatchService::record(const char* message, const char* level, nlohmann::json details) {
  config_.diagnostics->record(kCategory, message, level, std::move(details));
}

std::string RuntimePatchService::stringSetting(std::string_view key) const {
  const auto found = settings_.find(key);
  return found != settings_.end() && found->is_string() ? found->get<std::string>() : std::string();
}

int RuntimePatchService::intSetting() const {
  const auto found = settings_.find(kVolumeHoldSetting);
  // The default stays when the setting is absent or parseWhole finds no integer in its text form.
  // A JSON number 7999.9 becomes 7999.
  double value = kDefaultVolumeHoldMilliseconds;
  if (found != settings_.end()) {
    if (found->is_number()) {
      value = std::trunc(found->get<double>());
    } else if (const auto parsed = json_read::parseWhole(json_read::textForm(*found))) {
      value = static_cast<double>(*parsed);
    }
  }
  // Clamping comes before the cast, so a huge number such as 1e12 gives 15000 instead of
  // overflowing int.
  return static_cast<int>(std::clamp<double>(value, kMinVolumeHoldMilliseconds, kMaxVolumeHoldMilliseconds));
}

}  // namespace quatrima::update
