#include "app/services/diagnostics/report_format.h"

#include <glib.h>

#include <regex>
#include <stdexcept>

#include "app/build_config.h"
#include "app/models/text_units.h"

namespace quatrima::diagnostics {
namespace {

// Own code as the crash recorder writes it: frame number, a function description, then the
// app module's package and a source path with line and column.
const std::regex& ownCodeFrame() {
  static const std::regex pattern(R"(#\d+\s+[A-Za-z0-9_.$<> ]+ \(quatrima_app/[A-Za-z0-9_./-]+\.(cpp|h):\d+:\d+\))");
  return pattern;
}

// The mobile builds' native stack lines; never produced on this platform.
const std::regex& nativeMobileFrame() {
  static const std::regex pattern(
      R"((com\.tamsulka\.quatrima|org\.webrtc|android|java)\.[A-Za-z0-9_.$]+\([A-Za-z0-9_. :]+\))");
  return pattern;
}

std::string trimmed(const std::string& text) {
  constexpr const char* kSpace = " \t\n\r\v\f";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

nlohmann::json detail(const DiagnosticEvent& event, const char* key) {
  if (!event.details.is_object()) return nullptr;
  const auto found = event.details.find(key);
  return found == event.details.end() ? nlohmann::json(nullptr) : *found;
}

}  // namespace

nlohmann::ordered_json filterReportFrames(const nlohmann::json& frames) {
  nlohmann::ordered_json kept = nlohmann::ordered_json::array();
  if (!frames.is_array()) return kept;
  for (const auto& frame : frames) {
    if (kept.size() >= kMaxReportFrames) break;
    if (!frame.is_string()) continue;
    const std::string& text = frame.get_ref<const std::string&>();
    if (utf16Length(text) > kMaxFrameLength) continue;
    const std::string line = trimmed(text);
    if (std::regex_match(line, ownCodeFrame()) || std::regex_match(line, nativeMobileFrame())) kept.push_back(line);
  }
  return kept;
}

std::optional<nlohmann::ordered_json> reportFromEvent(const DiagnosticEvent& event) {
  nlohmann::ordered_json report;
  report["platform"] = build_config::kPlatform;
  report["version"] = build_config::kAppVersion;
  if (event.category == "crash") {
    const nlohmann::json errorType = detail(event, "errorType");
    report["kind"] = "crash";
    report["errorType"] = errorType.is_null() ? nlohmann::ordered_json("UnknownError") : nlohmann::ordered_json(errorType);
    report["frames"] = filterReportFrames(detail(event, "frames"));
  } else if (event.category == "startup-metric") {
    report["kind"] = "startup";
    report["durationMs"] = nlohmann::ordered_json(detail(event, "durationMs"));
  } else {
    return std::nullopt;
  }
  report["eventTime"] = utcIsoTime(event.time);
  return report;
}

// GLib's SHA-256, not OpenSSL's: a start's first report would otherwise set OpenSSL up (its
// configuration, providers and algorithm tables) before anything needs cryptography. The key is
// the same lower-case hex text.
std::string reportKey(const nlohmann::ordered_json& report) {
  const std::string text = report.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size());
  if (digest == nullptr) throw std::runtime_error("SHA-256 hesaplanamadı");
  std::string hex = digest;
  g_free(digest);
  return hex;
}

nlohmann::ordered_json reportMessage(const nlohmann::ordered_json& report) {
  nlohmann::ordered_json message;
  message["type"] = "submitClientReport";
  message["reportKey"] = reportKey(report);
  message["report"] = report;
  return message;
}

}  // namespace quatrima::diagnostics
