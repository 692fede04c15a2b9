// The server's signed runtime patch: a small signed JSON document (id, target version and a map
// of settings) that changes behaviour without a new release. It is downloaded and verified
// like every update document, kept in the preferences together with its signature, verified
// again whenever it is loaded, and cleared when the server's policy no longer names it. The
// music players read their page scripts and the volume hold time from its settings.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/services/update/update_config.h"
#include "app/services/update/update_security.h"
#include "toolkit/async/change_notifier.h"
#include "toolkit/async/future.h"
#include "toolkit/async/serial_chain.h"

namespace quatrima {
class DiagnosticsService;
namespace platform {
class PreferenceStore;
}
}  // namespace quatrima

namespace quatrima::update {

// The document exactly as it was signed, and its signature.
inline constexpr const char* kRuntimePatchKey = "quatrima_runtime_patch";
inline constexpr const char* kRuntimePatchSignatureKey = "quatrima_runtime_patch_signature";

inline constexpr const char* kVolumeHoldSetting = "musicVolumeHoldMilliseconds";
inline constexpr int kDefaultVolumeHoldMilliseconds = 5000;
inline constexpr int kMinVolumeHoldMilliseconds = 1000;
inline constexpr int kMaxVolumeHoldMilliseconds = 15000;

// The runtime-patch values of the server's update policy.
struct RuntimePatchPolicy {
  // Whether the values come from the server's policy of this run. Until the server has sent it,
  // the client holds empty defaults that say nothing about the patch; the stored patch then
  // stays as it is.
  bool received = false;
  bool enabled = false;
  std::string id;
  std::string targetVersion;
  std::string url;
};

struct RuntimePatchConfig {
  UpdateConfig update;
  // Empty: the process-wide preferences.
  std::shared_ptr<platform::PreferenceStore> preferences;
  // Null: DiagnosticsService::instance().
  DiagnosticsService* diagnostics = nullptr;
};

// Loop thread only. Listeners are notified right after a patch became active, was replaced or
// was cleared by a sync.
class RuntimePatchService : public qtk::ChangeNotifier {
 public:
  // The process-wide service with the production configuration, created on first use.
  static RuntimePatchService& instance();

  explicit RuntimePatchService(RuntimePatchConfig config = {});
  ~RuntimePatchService() override;

  // Loads the stored patch once. A stored copy whose signature no longer verifies, which is not
  // a JSON object or whose target is another app version is removed and recorded, not used.
  qtk::Future<void> initialize();

  // Brings the active patch in line with the policy. Syncs run one after another. A patch that
  // cannot be fetched, verified or matched is recorded as a warning and the active one stays;
  // that failure never reaches the caller.
  qtk::Future<void> sync(RuntimePatchPolicy policy);

  const std::string& patchId() const { return patchId_; }
  const nlohmann::json& settings() const { return settings_; }
  bool initialized() const { return initialized_; }

  // The setting when it is a text, else "".
  std::string stringSetting(std::string_view key) const;
  // The volume hold time in milliseconds: a number's integer part, else its text as a decimal
  // integer, else 5000; kept within 1000..15000.
  int intSetting() const;

 private:
  qtk::Future<void> runSync(RuntimePatchPolicy policy);
  // Checks a verified document against the policy, stores and activates it. Throws UpdateError.
  void activate(const SignedDocument& document, const RuntimePatchPolicy& policy);
  void loadStored();
  void removeStored();
  void record(const char* message, const char* level, nlohmann::json details);

  RuntimePatchConfig config_;
  std::string patchId_;
  nlohmann::json settings_ = nlohmann::json::object();
  bool initialized_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  qtk::SerialChain syncs_;
};

}  // namespace quatrima::update
