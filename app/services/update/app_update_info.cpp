/*
 * Turns the JSON of an update manifest into an AppUpdateInfo, or throws UpdateError. The general
 * fields are checked first, then the address and digest of both packages, so a caller gets a
 * complete result or none. linuxArtifact later hands one package back out of the stored fields.
 */
#include "app/services/update/app_update_info.h"

#include <algorithm>
#include <regex>

#include "app/models/json_read.h"
#include "app/services/update/update_errors.h"
#include "app/services/update/update_security.h"

namespace quatrima::update {
namespace {

// An integer in the JSON (not a real number, not a text) that fits 64 bits, when it holds.
std::optional<std::int64_t> wholeNumber(const nlohmann::json& manifest, const char* key) {
  // JSON integers above INT64_MAX are held as unsigned, and reading one as int64_t would change
  // its value: 9223372036854775808 is therefore refused. So are 12.0, a real number, and "12", a
  // text.
  const auto found = manifest.find(key);
  if (found == manifest.end() || !found->is_number_integer()) return std::nullopt;
  if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  return found->get<std::int64_t>();
}

// The whole text has to match: "1.2.3" passes, while "1.2", "v1.2.3" and "1.2.3-beta" do not. The
// type is tested before get, which would throw on a non-string.
bool isReleaseVersion(const nlohmann::json& manifest) {
  const auto found = manifest.find("version");
  static const std::regex pattern("[0-9]+\\.[0-9]+\\.[0-9]+");
  return found != manifest.end() && found->is_string() && std::regex_match(found->get<std::string>(), pattern);
}

}  // namespace

bool isSha256Hex(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

void LinuxUpdateArtifact::validate(const LinuxUpdateArtifact& artifact, const UpdateConfig& config) {
  // Called for its check alone: an address that is not trusted throws, and the returned value is
  // not used.
  trustedUpdateUri(artifact.url, config);
  if (!isSha256Hex(artifact.sha256)) throw UpdateError(update_text::kPackageMissing);
}

LinuxUpdateArtifact LinuxUpdateArtifact::select(LinuxInstallKind kind, const nlohmann::json& manifest,
                                                const UpdateConfig& config) {
  const bool deb = kind == LinuxInstallKind::deb;
  LinuxUpdateArtifact artifact{kind, json_read::readTrimmedText(manifest, {deb ? "debUrl" : "tarUrl"}),
                               json_read::readTrimmedText(manifest, {deb ? "debSha256" : "tarSha256"})};
  validate(artifact, config);
  return artifact;
}

AppUpdateInfo AppUpdateInfo::fromVerifiedLinuxManifest(const nlohmann::json& manifest, const UpdateConfig& config) {
  const auto platform = manifest.find("platform");
  const auto buildNumber = wholeNumber(manifest, "buildNumber");
  const auto debSize = wholeNumber(manifest, "debSize");
  const auto tarSize = wholeNumber(manifest, "tarSize");
  // Each optional is tested before it is dereferenced. Build number 0 is accepted, but a package
  // size of 0 is not. The sizes are checked here and not kept in the result.
  const bool valid = platform != manifest.end() && *platform == "linux" && isReleaseVersion(manifest) &&
                     buildNumber && *buildNumber >= 0 && debSize && *debSize > 0 && tarSize && *tarSize > 0;
  if (!valid) throw UpdateError(update_text::kLinuxManifestInvalid);

  AppUpdateInfo info;
  info.version = manifest.at("version").get<std::string>();
  info.buildNumber = *buildNumber;
  info.notes = json_read::readTrimmedText(manifest, {"notes"});
  // Both packages are checked, although only the Debian one is ever installed.
  const LinuxUpdateArtifact deb = LinuxUpdateArtifact::select(LinuxInstallKind::deb, manifest, config);
  const LinuxUpdateArtifact tar = LinuxUpdateArtifact::select(LinuxInstallKind::tar, manifest, config);
  info.debUrl = deb.url;
  info.debSha256 = deb.sha256;
  info.tarUrl = tar.url;
  info.tarSha256 = tar.sha256;
  return info;
}

// Nothing is checked again here; the fields are copied as they stand.
LinuxUpdateArtifact AppUpdateInfo::linuxArtifact(LinuxInstallKind kind) const {
  return kind == LinuxInstallKind::deb ? LinuxUpdateArtifact{kind, debUrl, debSha256}
                                       : LinuxUpdateArtifact{kind, tarUrl, tarSha256};
}

}  // namespace quatrima::update
