// The self-test's checks as verdicts over plain values, the summary figures of the diagnostics
// screen, and the texts of its rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ui_logic/color_text.h"

namespace quatrima::diagnostics_screen {

using ui::Argb;

struct SelfTestResult {
  std::string label;
  bool ok = false;
  std::string detail;
  bool warning = false;

  bool operator==(const SelfTestResult&) const = default;
};

enum class Verdict { passed, warning, failed };
Verdict verdictOf(const SelfTestResult& result);
// "label: detail".
std::string resultText(const SelfTestResult& result);

// The health address on the server's HTTP origin ("https://host[:port]", the one the WebSocket
// endpoint in use gives): "/health" beside it, whatever path the WebSocket has.
std::string healthUrl(const std::string& httpOrigin);

// The HTTP status the health address answered with, or none when it was not reached in time.
SelfTestResult healthResult(std::optional<int> status);
SelfTestResult connectionResult(bool connected, bool signedIn);
// `iceServers`: the maps with their "urls" (a text or a list of texts).
SelfTestResult relayResult(const std::vector<nlohmann::json>& iceServers);
SelfTestResult microphoneResult(std::size_t inputs);
SelfTestResult outputResult(std::size_t outputs);
SelfTestResult mediaResult(bool screenSharing, bool cameraEnabled);

struct SelfTestSummary {
  int passed = 0;
  int warnings = 0;
  int failed = 0;
  // "warning" when a check failed (warnings alone do not count), else "info".
  std::string level;
  nlohmann::json details() const;
};

SelfTestSummary summarize(const std::vector<SelfTestResult>& results);

// Colours that carry a state across the screen.
inline constexpr Argb kGreen = 0xFF42F5A7;
inline constexpr Argb kAmber = 0xFFFFC857;
inline constexpr Argb kRed = 0xFFFF4967;
inline constexpr Argb kGreyBlue = 0xFF91A1B8;
inline constexpr Argb kBlue = 0xFF74BAFF;

Argb qualityColor(const std::string& qualityLevel);

// What the summary grid reads. A figure the media engine does not report yet is none.
struct SummaryFacts {
  bool connected = false;
  bool signedIn = false;
  bool inVoice = false;
  std::int64_t connectedPeerCount = 0;
  std::string qualityRoute = "—";
  std::string qualityLevel = "idle";
  std::optional<double> rttMs;             // with an "rttMs" metric
  std::optional<double> packetLossPercent; // with a "packetLossPercent" metric
  std::optional<double> jitterMs;          // with a "jitterMs" metric
  std::optional<double> bitrateKbps;       // with a "bitrateKbps" metric
  std::optional<double> videoFps;
  std::size_t inputs = 0;
  std::size_t outputs = 0;
  bool screenShareActive = false;
};

struct SummaryCard {
  std::string label;
  std::string value;
  Argb color = kBlue;
  bool operator==(const SummaryCard&) const = default;
};

// The eleven cards, in their order.
std::vector<SummaryCard> summaryCards(const SummaryFacts& facts);

// "%42" for 0.42; the level clamped to 0..1.
std::string micLevelText(double level);
double clampedLevel(double level);

// "HH:MM:SS" in local time.
std::string eventTimeText(std::chrono::system_clock::time_point time);

}  // namespace quatrima::diagnostics_screen
