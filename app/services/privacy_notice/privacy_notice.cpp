#include "app/services/privacy_notice/privacy_notice.h"

#include <map>

#include "app/models/json_read.h"
#include "app/services/update/update_errors.h"
#include "app/services/update/update_http.h"
#include "toolkit/async/single_flight.h"

namespace quatrima {

PrivacyNotice parsePrivacyNoticeDocument(std::string_view body) {
  const std::optional<nlohmann::json> document = json_read::parseDepthLimited(body);
  if (!document || !document->is_object()) throw PrivacyNoticeError("Aydınlatma metni biçimi geçersiz.");
  PrivacyNotice notice;
  notice.version = json_read::readText(*document, {"version"});
  notice.text = json_read::readText(*document, {"text"});
  if (notice.version.empty() || notice.text.empty()) throw PrivacyNoticeError("Aydınlatma metni biçimi geçersiz.");
  return notice;
}

namespace {

qtk::Future<PrivacyNotice> fetchOnce(std::string origin, std::filesystem::path trustedRootPem) {
  const auto limit = std::chrono::duration_cast<qtk::Duration>(kPrivacyNoticeTimeLimit);
  update::HttpGetLimits limits;
  limits.maxBytes = kPrivacyNoticeMaxBytes;
  limits.responseLimit = limit;
  limits.pauseLimit = limit;
  // Ends the transfer itself, not only the wait for it: a body that trickles in holds nothing
  // past this.
  limits.wholeLimit = limit;
  auto download = update::downloadBytes(origin + "/kvkk.json", trustedRootPem, limits);
  std::string body;
  try {
    body = co_await download;
  } catch (const update::UpdateHttpException& failure) {
    throw PrivacyNoticeError("HTTP " + std::to_string(failure.statusCode()));
  } catch (const std::exception& failure) {
    if (std::string_view(failure.what()) == update::update_text::kTimedOut) {
      throw PrivacyNoticeError("Aydınlatma metni zaman aşımına uğradı.");
    }
    throw PrivacyNoticeError(failure.what());
  }
  co_return parsePrivacyNoticeDocument(body);
}

}  // namespace

qtk::Future<PrivacyNotice> fetchPrivacyNotice(std::string origin, std::filesystem::path trustedRootPem) {
  // One fetch of a document at a time in the process: a server that announces notice after
  // notice gets the running fetch's answer, not one more transfer each. Loop thread only.
  static std::map<std::string, qtk::SingleFlight<PrivacyNotice>> running;
  const std::string key = origin + "\n" + trustedRootPem.string();
  return running[key].run([origin, trustedRootPem] { return fetchOnce(origin, trustedRootPem); });
}

}  // namespace quatrima
