// The privacy notice as the server keeps it: GET "/kvkk.json" on the server's HTTP origin,
// without the account's token, answering {"version": text, "text": text}. Fetched anew every
// time it is shown; nothing is cached.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "toolkit/async/future.h"

namespace quatrima {

struct PrivacyNotice {
  std::string version;
  std::string text;
};

// A notice that could not be had; every case ends in the same failure view.
class PrivacyNoticeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::chrono::seconds kPrivacyNoticeTimeLimit{12};
// Far above any notice; a body beyond it is refused while it is read.
inline constexpr std::uint64_t kPrivacyNoticeMaxBytes = 2 * 1024 * 1024;

// The document's body read as a notice: a JSON object whose "version" and "text" (in their text
// forms, missing as empty) are both non-empty. Throws PrivacyNoticeError otherwise.
PrivacyNotice parsePrivacyNoticeDocument(std::string_view body);

// Fetches origin + "/kvkk.json" within kPrivacyNoticeTimeLimit (the transfer ends then, however
// the body trickles), trusting only the root in `trustedRootPem` for https (the same root as
// the server's WebSocket). No redirect is followed. A call while a fetch of the same document
// runs gets that fetch's outcome. Fails with PrivacyNoticeError ("HTTP " + status for a status
// other than 200).
qtk::Future<PrivacyNotice> fetchPrivacyNotice(std::string origin, std::filesystem::path trustedRootPem);

}  // namespace quatrima
