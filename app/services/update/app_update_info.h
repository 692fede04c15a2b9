// A verified Linux update manifest, validated: the release it announces and its two packages.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "app/services/update/update_config.h"

namespace quatrima::update {

enum class LinuxInstallKind { deb, tar };

struct LinuxUpdateArtifact {
  LinuxInstallKind kind = LinuxInstallKind::deb;
  std::string url;
  std::string sha256;

  // The address and digest of one kind from a manifest ("debUrl"/"debSha256" or
  // "tarUrl"/"tarSha256"), trimmed. Throws UpdateError when the address is not trusted or the
  // digest is not 64 hexadecimal digits. `config` resolved.
  static LinuxUpdateArtifact select(LinuxInstallKind kind, const nlohmann::json& manifest, const UpdateConfig& config);
  // The same checks on an artifact already made.
  static void validate(const LinuxUpdateArtifact& artifact, const UpdateConfig& config);
};

struct AppUpdateInfo {
  std::string version;
  std::int64_t buildNumber = 0;
  std::string notes;
  std::string debUrl;
  std::string debSha256;
  std::string tarUrl;
  std::string tarSha256;

  // Validates a verified manifest object; throws UpdateError ("Linux güncelleme manifesti
  // geçersiz." or an artifact's failure). `config` resolved.
  static AppUpdateInfo fromVerifiedLinuxManifest(const nlohmann::json& manifest, const UpdateConfig& config);

  LinuxUpdateArtifact linuxArtifact(LinuxInstallKind kind) const;

  bool operator==(const AppUpdateInfo&) const = default;
};

// Whether `text` is exactly 64 hexadecimal digits, of either case.
bool isSha256Hex(std::string_view text);

}  // namespace quatrima::update
