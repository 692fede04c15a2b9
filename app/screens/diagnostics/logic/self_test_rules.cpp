/*
 * Turns plain facts about the connection, devices and media into the verdicts, cards and texts the
 * diagnostics screen displays. Each check returns a SelfTestResult, verdictOf() reduces its two
 * flags to one of three verdicts, and summarize() counts those verdicts for the log.
 * summaryCards() works separately on SummaryFacts and picks colours that carry the state. Nothing
 * here keeps state between calls, so the functions can be called in any order.
 */
#include "app/screens/diagnostics/logic/self_test_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/models/ascii_case.h"
#include "app/models/date_time.h"

namespace quatrima::diagnostics_screen {
namespace {

// Fixed texts never go through the locale: a Turkish locale would print "1,5".
std::string oneDecimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Rounds to the nearest whole number, halves away from zero: 42.4 gives "42" and 42.5 gives "43".
std::string whole(double value) { return std::to_string(static_cast<long long>(std::llround(value))); }

// Accepts both shapes of "urls", a single text or a list of texts. A server that is not an object,
// has no "urls" or holds another type there counts as offering no relay, and non-text list items
// are passed over.
bool offersRelay(const nlohmann::json& server) {
  if (!server.is_object()) return false;
  const auto urls = server.find("urls");
  if (urls == server.end()) return false;
  const auto isRelay = [](const nlohmann::json& url) {
    // Lower-casing first lets "TURN:host" match as well; the type check must come before
    // get_ref(), which throws on a value that is not a string.
    return url.is_string() && asciiLower(url.get_ref<const std::string&>()).starts_with("turn:");
  };
  if (urls->is_string()) return isRelay(*urls);
  if (urls->is_array()) return std::any_of(urls->begin(), urls->end(), isRelay);
  return false;
}

}  // namespace

// ok wins over warning: the warning flag matters only for a check that did not pass, where it
// softens failed to warning.
Verdict verdictOf(const SelfTestResult& result) {
  if (result.ok) return Verdict::passed;
  return result.warning ? Verdict::warning : Verdict::failed;
}

std::string resultText(const SelfTestResult& result) { return result.label + ": " + result.detail; }

std::string healthUrl(const std::string& httpOrigin) {
  std::string url = httpOrigin;
  while (url.ends_with('/')) url.pop_back();
  return url + "/health";
}

SelfTestResult healthResult(std::optional<int> status) {
  const std::string label = "Sunucu sağlık kontrolü";
  if (!status) return {label, false, "Sunucu sağlık adresine ulaşılamadı.", false};
  // Only 200 passes; another success status such as 204 is reported as a failure with its number.
  if (*status == 200) return {label, true, "Sunucu yanıt veriyor.", false};
  return {label, false, "HTTP " + std::to_string(*status) + " yanıtı alındı.", false};
}

SelfTestResult connectionResult(bool connected, bool signedIn) {
  const std::string label = "Canlı bağlantı";
  if (!connected) return {label, false, "WebSocket bağlantısı kapalı.", false};
  // Being connected but signed out is a warning, not a failure, since the server itself was
  // reached.
  if (!signedIn) return {label, false, "Sunucu bağlı, oturum açık değil.", true};
  return {label, true, "WebSocket ve oturum açık.", false};
}

SelfTestResult relayResult(const std::vector<nlohmann::json>& iceServers) {
  const std::string label = "WebRTC / TURN";
  if (iceServers.empty()) return {label, false, "ICE yapılandırması alınamadı.", false};
  if (std::any_of(iceServers.begin(), iceServers.end(), offersRelay)) {
    return {label, true, "STUN/TURN yedek rotası hazır.", false};
  }
  // Servers without a recognised relay give a warning, while an empty list above is a failure.
  return {label, false, "ICE var ancak TURN yedek rotası görünmüyor.", true};
}

SelfTestResult microphoneResult(std::size_t inputs) {
  if (inputs == 0) return {"Mikrofon", false, "Kullanılabilir giriş aygıtı bulunamadı.", false};
  return {"Mikrofon", true, std::to_string(inputs) + " giriş aygıtı kullanılabilir.", false};
}

SelfTestResult outputResult(std::size_t outputs) {
  if (outputs == 0) return {"Ses çıkışı", false, "Kullanılabilir çıkış aygıtı bulunamadı.", false};
  return {"Ses çıkışı", true, std::to_string(outputs) + " çıkış aygıtı kullanılabilir.", false};
}

// Both outcomes pass; the flags only choose the detail text.
SelfTestResult mediaResult(bool screenSharing, bool cameraEnabled) {
  if (screenSharing || cameraEnabled) return {"Medya oturumu", true, "Aktif paylaşım durumu tutarlı görünüyor.", false};
  return {"Medya oturumu", true, "Kamera ve ekran paylaşımı kapalı; kaynak tutulmuyor.", false};
}

nlohmann::json SelfTestSummary::details() const {
  // Each inner pair starts with a text, so the JSON library builds an object from this list and
  // not an array.
  return {{"passed", passed}, {"warnings", warnings}, {"failed", failed}};
}

SelfTestSummary summarize(const std::vector<SelfTestResult>& results) {
  SelfTestSummary summary;
  for (const auto& result : results) {
    switch (verdictOf(result)) {
      case Verdict::passed: ++summary.passed; break;
      case Verdict::warning: ++summary.warnings; break;
      case Verdict::failed: ++summary.failed; break;
    }
  }
  // Two passes and one warning give "info"; a single failure is enough for "warning".
  summary.level = summary.failed > 0 ? "warning" : "info";
  return summary;
}

Argb qualityColor(const std::string& qualityLevel) {
  if (qualityLevel == "good") return kGreen;
  if (qualityLevel == "warn") return kAmber;
  if (qualityLevel == "bad") return kRed;
  // Levels other than the three above, such as the default "idle", share the neutral grey-blue.
  return kGreyBlue;
}

std::vector<SummaryCard> summaryCards(const SummaryFacts& facts) {
  const Argb quality = qualityColor(facts.qualityLevel);
  // Latency and packet loss need a connected peer: without one they show a dash even if a figure
  // is present. Jitter and the figures after it depend only on their own value.
  const bool peers = facts.connectedPeerCount > 0;
  std::vector<SummaryCard> cards;
  cards.push_back({"Sunucu", facts.connected ? "Bağlı" : "Bağlı değil", facts.connected ? kGreen : kRed});
  cards.push_back({"Oturum", facts.signedIn ? "Doğrulandı" : "Açık değil", facts.signedIn ? kGreen : kGreyBlue});
  cards.push_back({"Ses Kanalı", facts.inVoice ? "Bağlı" : "Bağlı değil", facts.inVoice ? kGreen : kGreyBlue});
  cards.push_back({"Eş Bağlantı", std::to_string(facts.connectedPeerCount) + " • " + facts.qualityRoute, kBlue});
  cards.push_back({"Gecikme", peers && facts.rttMs ? whole(*facts.rttMs) + " ms" : "—", quality});
  cards.push_back(
      {"Paket Kaybı", peers && facts.packetLossPercent ? "%" + oneDecimal(*facts.packetLossPercent) : "—", quality});
  cards.push_back({"Jitter", facts.jitterMs ? oneDecimal(*facts.jitterMs) + " ms" : "—", quality});
  cards.push_back({"Ses veri hızı", facts.bitrateKbps ? whole(*facts.bitrateKbps) + " kb/sn" : "—", kBlue});
  cards.push_back({"Video FPS", facts.videoFps ? oneDecimal(*facts.videoFps) : "—", kBlue});
  cards.push_back({"Ses Aygıtları",
                   std::to_string(facts.inputs) + " giriş • " + std::to_string(facts.outputs) + " çıkış",
                   facts.inputs > 0 ? kBlue : kAmber});
  cards.push_back({"Ekran Paylaşımı", facts.screenShareActive ? "Aktif" : "Kapalı",
                   facts.screenShareActive ? kGreen : kGreyBlue});
  return cards;
}

// NaN is handled first because std::clamp would hand it back unchanged, and it would then reach
// the rounding in whole() and the width of the level bar.
double clampedLevel(double level) { return std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0); }

// Clamps before scaling, so 0.426 gives "%43", 1.7 gives "%100" and a negative level gives "%0".
std::string micLevelText(double level) { return "%" + whole(clampedLevel(level) * 100.0); }

std::string eventTimeText(std::chrono::system_clock::time_point time) {
  const LocalDateTime local = toLocalDateTime(time);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.hour, local.minute, local.second);
  return text;
}

}  // namespace quatrima::diagnostics_screen
