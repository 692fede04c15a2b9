/*
 * Reads the negotiated DTLS role out of a pair of session descriptions and writes a chosen role
 * back into a later one, working on the SDP as plain text.
 */
#include "app/services/media/dtls_role.h"

#include <sstream>

namespace quatrima::media {
namespace {

constexpr std::string_view kSetup = "a=setup:";

// Takes the first setup line of the whole text, whichever section it stands in, without its
// carriage return.
std::optional<std::string> firstSetupOf(const std::string& sdp) {
  std::istringstream in(sdp);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with(kSetup)) return line.substr(kSetup.size());
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> settledDtlsRole(const std::string& localType, const std::string& localSdp,
                                           const std::string& remoteSdp) {
  if (localType == "answer") {
    const std::optional<std::string> own = firstSetupOf(localSdp);
    // An "actpass" or a missing line settles nothing and gives no role.
    if (own == "active" || own == "passive") return own;
    return std::nullopt;
  }
  if (localType != "offer") return std::nullopt;
  const std::optional<std::string> theirs = firstSetupOf(remoteSdp);
  // The roles are complementary: a peer that answered "active" makes this side "passive".
  if (theirs == "active") return "passive";
  if (theirs == "passive") return "active";
  return std::nullopt;
}

std::string withDtlsSetup(std::string sdp, const std::string& setup) {
  const std::string wanted = std::string(kSetup) + setup;
  for (const std::string_view other : {"a=setup:active", "a=setup:passive"}) {
    if (other == wanted) continue;
    // The search resumes behind the text just written. With "actpass" wanted, both passes rewrite
    // their lines, and existing "actpass" lines match neither.
    for (std::size_t at = sdp.find(other); at != std::string::npos; at = sdp.find(other, at + wanted.size())) {
      // Only a whole value: the line ends right after it.
      const std::size_t end = at + other.size();
      if (end < sdp.size() && sdp[end] != '\r' && sdp[end] != '\n') continue;
      sdp.replace(at, other.size(), wanted);
    }
  }
  return sdp;
}

}  // namespace quatrima::media
