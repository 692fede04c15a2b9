// The quality sampler and the verdict as pure tables: WebRTC statistics in, the sample and the
// summary text out.
#include <gtest/gtest.h>

#include "app/services/client/voice/connection_quality.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

media::StatsReport report(std::string id, std::string type, json values) { return {std::move(id), std::move(type), std::move(values)}; }

// The reports are linked by id: the transport names pair P1, which names candidates L1 and R1, and
// their types decide the route. Video frames are half the received audio packets, so one argument
// moves both counters. The jitter is given as text on purpose, to show that numeric strings are
// read too.
std::vector<media::StatsReport> reports(double received, double lost, double bytes, json rtt = 0.0434,
                                        const std::string& candidateType = "host") {
  return {
      report("T1", "transport", {{"selectedCandidatePairId", "P1"}}),
      report("P1", "candidate-pair", {{"localCandidateId", "L1"}, {"remoteCandidateId", "R1"}, {"currentRoundTripTime", rtt}}),
      report("L1", "local-candidate", {{"candidateType", candidateType}}),
      report("R1", "remote-candidate", {{"candidateType", "host"}}),
      report("IN", "inbound-rtp",
             {{"kind", "audio"}, {"packetsReceived", received}, {"packetsLost", lost}, {"bytesReceived", bytes},
              {"jitter", "0.012"}, {"concealedSamples", 480.4}}),
      report("V", "inbound-rtp", {{"kind", "video"}, {"framesDecoded", received / 2}}),
  };
}

TEST(ConnectionQualitySampler, MeasuresIntervalsBetweenTwoSamplesOfTheSameReports) {
  ConnectionQualitySampler sampler;
  // Both clocks are fixed so that the results can be compared exactly. The wall start plus two
  // seconds is the sampledAt text expected below.
  const auto start = std::chrono::steady_clock::time_point(100s);
  const auto wall = std::chrono::system_clock::time_point(1'750'000'000s);
  const QualitySample first = sampler.sample(reports(1000, 10, 100000), start, wall);
  // The reports give seconds and the sample milliseconds: 0.0434 becomes 43.4.
  EXPECT_NEAR(*first.rttMs, 43.4, 1e-9);
  EXPECT_NEAR(*first.jitterMs, 12, 1e-9);
  EXPECT_EQ(first.route, "P2P");
  EXPECT_FALSE(first.packetLossPercent) << "the loss needs two samples";
  EXPECT_FALSE(first.bitrateKbps);
  EXPECT_FALSE(first.videoFps);

  // Over two seconds, 1190 - 1000 = 190 packets arrive and 20 - 10 = 10 are lost, so the loss is
  // 10 / 200 = 5 %. The 12000 bytes make 96000 bits, or 48 kbps, and 595 - 500 = 95 frames make
  // 47.5 per second. A relay on the local side alone is enough for "TURN".
  const QualitySample second = sampler.sample(reports(1190, 20, 112000, 0.05, "relay"), start + 2s, wall + 2s);
  EXPECT_EQ(*second.intervalLost, 10);
  EXPECT_EQ(*second.intervalReceived, 190);
  EXPECT_NEAR(*second.packetLossPercent, 5, 1e-9);
  EXPECT_NEAR(*second.bitrateKbps, 48, 1e-9);
  EXPECT_NEAR(*second.videoFps, 47.5, 1e-9);
  EXPECT_EQ(second.route, "TURN");
  // Comparing the dumped text also fixes the order of the fields and the form of the numbers, such
  // as 50.0.
  EXPECT_EQ(second.toJson().dump(),
            R"({"sampledAt":"2025-06-15T15:06:42.000Z","rttMs":50.0,"jitterMs":12.0,"route":"TURN","intervalLost":10.0,)"
            R"("intervalReceived":190.0,"packetLossPercent":5.0,"bitrateKbps":48.0,"videoFps":47.5})");
  EXPECT_EQ(concealedAudioSamples(reports(1, 1, 1)), 480);

  // A counter that goes backwards (a restarted stream) gives no interval.
  const QualitySample third = sampler.sample(reports(50, 0, 500), start + 4s, wall + 4s);
  EXPECT_FALSE(third.intervalLost);
  EXPECT_FALSE(third.bitrateKbps);
}

TEST(ConnectionQualitySampler, WithoutATransportTheNominatedSucceededPairIsTheRoute) {
  ConnectionQualitySampler sampler;
  // Being nominated is not enough while the pair is still in progress.
  const QualitySample none = sampler.sample({report("P", "candidate-pair", {{"state", "in-progress"}, {"nominated", true}})},
                                            std::chrono::steady_clock::time_point(), {});
  EXPECT_FALSE(none.route);
  EXPECT_FALSE(none.rttMs);
  // A succeeded pair marked "selected" is accepted without "nominated". It names no candidates,
  // and the route is then "P2P".
  const QualitySample found = sampler.sample(
      {report("P", "candidate-pair", {{"state", "succeeded"}, {"selected", true}, {"currentRoundTripTime", "nan"}})},
      std::chrono::steady_clock::time_point(), {});
  EXPECT_EQ(found.route, "P2P");
  EXPECT_FALSE(found.rttMs) << "not a number counts as missing";
}

TEST(QualitySummary, VerdictsAndTexts) {
  struct Case {
    double lossPercent;  // negative: no loss measured
    double rttMs;        // negative: no round trip measured
    int counted;
    bool relay;
    std::string text;
    std::string level;
  };
  // A high round trip alone can make the verdict bad, as 230 ms with 2 % loss does, while 8 % loss
  // at 100 ms stays at "warn". A missing loss still allows a verdict from the round trip; with
  // both missing the text says it is measuring. With nothing counted, the connecting text replaces
  // the values.
  const std::vector<Case> cases = {
      {3.5, 50, 1, false, "Kalite: Orta • 50 ms • %3.5 kayıp • P2P", "warn"},
      {2, 230, 1, false, "Kalite: Zayıf • 230 ms • %2.0 kayıp • P2P", "bad"},
      {8, 100, 1, false, "Kalite: Orta • 100 ms • %8.0 kayıp • P2P", "warn"},
      {1, 120, 2, true, "Kalite: İyi • 120 ms • %1.0 kayıp • TURN", "good"},
      {0.5, 43.4, 1, false, "Kalite: İyi • 43 ms • %0.5 kayıp • P2P", "good"},
      {-1, -1, 1, false, "Kalite: Ölçülüyor • — ms • %— kayıp • P2P", "idle"},
      {-1, 40, 1, false, "Kalite: İyi • 40 ms • %— kayıp • P2P", "good"},
      {0, 0, 0, false, "Ses bağlantısı kuruluyor…", "idle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QualityTotals totals;
    // The count is set by hand, apart from the samples added: the case with 2 still adds one
    // sample.
    totals.counted = c.counted;
    QualitySample sample;
    sample.route = c.relay ? "TURN" : "P2P";
    // Negative table values leave the optional fields empty, which keeps "not measured" apart from
    // a real zero.
    if (c.rttMs >= 0) sample.rttMs = c.rttMs;
    if (c.lossPercent >= 0) {
      // The counts describe 1000 packets that agree with the percentage: 3.5 % gives 35 lost and
      // 965 received.
      sample.intervalLost = c.lossPercent * 10;
      sample.intervalReceived = 1000 - c.lossPercent * 10;
      sample.packetLossPercent = c.lossPercent;
    }
    if (c.counted > 0) totals.add(sample);
    const QualitySummary summary = summarizeQuality(totals);
    EXPECT_EQ(summary.text, c.text);
    EXPECT_EQ(summary.level, c.level);
  }
}

}  // namespace
}  // namespace quatrima
