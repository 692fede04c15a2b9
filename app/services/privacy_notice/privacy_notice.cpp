#include "app/services/privacy_notice/privacy_notice.h"

#include "app/models/json_read.h"
#include "app/services/update/update_errors.h"
#include "app/services/update/update_http.h"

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

qtk::Future<PrivacyNotice> fetchPrivacyNotice(std::string origin, std::filesystem::path trustedRootPem) {
  const auto limit = std::chrono::duration_cast<qtk::Duration>(kPrivacyNoticeTimeLimit);
  update::HttpGetLimits limits;
  limits.maxBytes = kPrivacyNoticeMaxBytes;
  limits.responseLimit = limit;
  limits.pauseLimit = limit;
  auto download = update::downloadBytes(origin + "/kvkk.json", trustedRootPem, limits);
  // The transfer's own limits stop a slow answer; this one bounds the whole fetch.
  auto limited = qtk::withTimeout(download, limit);
  std::string body;
  try {
    body = co_await limited;
  } catch (const update::UpdateHttpException& failure) {
    throw PrivacyNoticeError("HTTP " + std::to_string(failure.statusCode()));
  } catch (const qtk::TimeoutError&) {
    throw PrivacyNoticeError("Aydınlatma metni zaman aşımına uğradı.");
  } catch (const std::exception& failure) {
    throw PrivacyNoticeError(failure.what());
  }
  co_return parsePrivacyNoticeDocument(body);
}

}  // namespace quatrima
