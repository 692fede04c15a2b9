// What the update services are wired to. Production leaves every member at its default, which
// the build settings fill in; tests point the services at their own host, key and root.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quatrima::platform {
class ProcessLauncher;
}

namespace quatrima::update {

// Largest signed document and largest signature file.
inline constexpr std::uint64_t kMaxSignedDocumentBytes = 65536;
inline constexpr std::uint64_t kMaxSignatureBytes = 2048;
// Largest update package, declared or received (256 MiB).
inline constexpr std::uint64_t kMaxPackageBytes = 268435456;

// How long a response may take to begin, and how long its body may pause.
inline constexpr std::chrono::seconds kResponseStartLimit{15};
inline constexpr std::chrono::seconds kBodyPauseLimit{30};
// How long a package download may take as a whole: the largest package over a line of about
// 600 kbit/s. A body that trickles in just fast enough to keep every pause short ends here.
inline constexpr std::chrono::hours kPackageTransferLimit{1};

struct UpdateConfig {
  // The web host that serves update documents and packages, with ":port" when the service uses
  // another port than https's. Empty: the build's web host.
  std::string webHost;
  // The base64 Ed25519 public key that signs update documents. Empty: the build's key.
  std::string publicKey;
  // The one root certificate trusted for the web host. Empty: the system's trusted roots.
  std::filesystem::path trustedRootPem;
  // The home folder whose "Downloads" receives packages. Nothing: $HOME when the download starts.
  std::optional<std::string> home;
  // Opens the downloaded package. Empty: real programs.
  std::shared_ptr<platform::ProcessLauncher> launcher;
  std::uint64_t maxPackageBytes = kMaxPackageBytes;

  // This configuration with every empty member replaced by its default.
  UpdateConfig resolved() const;

  // The host and the port (nothing when none is named) of `webHost`.
  std::string hostName() const;
  std::optional<int> port() const;
  // "https://" + webHost + path.
  std::string addressOf(const std::string& path) const;
};

}  // namespace quatrima::update
