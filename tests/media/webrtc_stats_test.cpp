/*
 * Checks lookups in SDP text, the DTLS setup role that two descriptions agree on, and the
 * completion of webrtcbin statistics. One bundled description serves both the lookup and the
 * statistics tests, so its SSRCs 1001 and 2002 have to keep matching the report values. The
 * completion edits the report vector in place, using the description and the measured levels, and
 * can append entries at the end. The statistics tests therefore address reports by index, and
 * reordering the list breaks them.
 */
#include <gtest/gtest.h>

#include "app/services/media/dtls_role.h"
#include "app/services/media/sdp_facts.h"
#include "app/services/media/webrtc_stats.h"

namespace quatrima::media {
namespace {

// A remote description as libwebrtc writes it: audio and video bundled, stream ids in
// "a=msid" lines, SSRCs announced.
constexpr const char* kRemoteSdp =
    "v=0\r\n"
    "o=- 1 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0 1 2\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 63\r\n"
    "a=mid:0\r\n"
    "a=msid:mic-stream mic-track\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "a=rtpmap:63 red/48000/2\r\n"
    "a=ssrc:1001 cname:x\r\n"
    "a=ssrc:1001 msid:mic-stream mic-track\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\n"
    "a=mid:1\r\n"
    "a=rtpmap:96 VP8/90000\r\n"
    "a=rtpmap:97 rtx/90000\r\n"
    "a=ssrc:2002 msid:screen-stream screen-track\r\n"
    "a=ssrc:2003 msid:screen-stream screen-track\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "a=mid:2\r\n";

TEST(SdpFacts, ReadsMidsStreamIdsPayloadTypesAndSsrcs) {
  // Media lines count from zero: index 1 is the video section, and index 3 is one past the last.
  EXPECT_EQ(midOfMediaLine(kRemoteSdp, 1), "1");
  EXPECT_EQ(midOfMediaLine(kRemoteSdp, 3), std::nullopt);
  EXPECT_EQ(mediaLineOfMid(kRemoteSdp, "2"), 2);
  EXPECT_EQ(mediaLineOfMid(kRemoteSdp, "9"), std::nullopt);
  EXPECT_EQ(streamIdsOfMid(kRemoteSdp, "0"), std::vector<std::string>{"mic-stream"});
  // This section has no "a=msid" line. Both of its SSRC lines name the same stream, which is
  // listed once.
  EXPECT_EQ(streamIdsOfMid(kRemoteSdp, "1"), std::vector<std::string>{"screen-stream"}) << "the a=ssrc form";
  EXPECT_TRUE(streamIdsOfMid("m=audio 9 RTP 0\r\na=mid:a\r\na=msid:- t\r\n", "a").empty()) << "'-' is no stream";
  // Codec names match without regard to case, and only inside the given section: opus is not found
  // under mid "1".
  EXPECT_EQ(payloadTypeOf(kRemoteSdp, "0", "OPUS"), 111);
  EXPECT_EQ(payloadTypeOf(kRemoteSdp, "1", "vp8"), 96);
  EXPECT_EQ(payloadTypeOf(kRemoteSdp, "1", "opus"), std::nullopt);
  // The extra parentheses keep the comma inside the braces from splitting the macro arguments.
  EXPECT_EQ(ssrcsOfMid(kRemoteSdp, "1"), (std::vector<unsigned>{2002, 2003}));
  EXPECT_EQ(midOfSsrc(kRemoteSdp, 2003), "1");
  EXPECT_EQ(midOfSsrc(kRemoteSdp, 7), std::nullopt);
  EXPECT_EQ(mediaKindOfMid(kRemoteSdp, "2"), "application");
}

TEST(DtlsRole, ARenegotiationKeepsTheRoleTheFirstNegotiationSettledOn) {
  struct Case {
    std::string localType;
    std::string localSetup;
    std::string remoteSetup;
    std::optional<std::string> role;
  };
  // Two setup lines, so a rewrite that stopped at the first one would fail the comparisons below.
  const auto described = [](const std::string& setup) {
    return "v=0\r\nm=audio 9 RTP 111\r\na=mid:0\r\na=setup:" + setup + "\r\nm=video 9 RTP 96\r\na=setup:" + setup + "\r\n";
  };
  // An offerer with "actpass" takes the opposite of the remote answer, so remote "active" gives
  // "passive". An answerer's own setup is already its role. "actpass" on both sides settles
  // nothing.
  const std::vector<Case> cases = {
      {"offer", "actpass", "active", "passive"},
      {"offer", "actpass", "passive", "active"},
      {"answer", "active", "actpass", "active"},
      {"answer", "passive", "actpass", "passive"},
      {"offer", "actpass", "actpass", std::nullopt},
      {"", "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.localType + " " + c.localSetup + " / " + c.remoteSetup);
    EXPECT_EQ(settledDtlsRole(c.localType, described(c.localSetup), described(c.remoteSetup)), c.role);
  }
  // Every line is set; "actpass" and other attributes are left alone.
  EXPECT_EQ(withDtlsSetup(described("active"), "passive"), described("passive"));
  EXPECT_EQ(withDtlsSetup(described("passive"), "passive"), described("passive"));
  EXPECT_EQ(withDtlsSetup(described("active"), "actpass"), described("actpass"));
  // "activex" shows that the value has to match whole, not by its prefix.
  EXPECT_EQ(withDtlsSetup("a=setup:actpass\r\na=setup:activex\r\n", "passive"), "a=setup:actpass\r\na=setup:activex\r\n");
}

// Reports as webrtcbin 1.22 gives them (measured): candidate types the other way round, an empty
// pair, bundled video labelled "audio", no levels.
std::vector<StatsReport> webrtcbinReports() {
  // Both inbound streams say "audio"; only the SSRC lines of the description tie 2002 to the video
  // section.
  return {
      {"ice-candidate-local_1_127.0.0.1_47030", "remote-candidate", {{"candidateType", "host"}, {"port", 47030}}},
      {"ice-candidate-remote_1_127.0.0.1_35414", "local-candidate", {{"candidateType", "relay"}, {"port", 35414}}},
      {"ice-candidate-pair_1", "candidate-pair",
       {{"localCandidateId", "ice-candidate-local_1_127.0.0.1_47030"},
        {"remoteCandidateId", "ice-candidate-remote_1_127.0.0.1_35414"}}},
      {"ice-candidate-pair_2", "candidate-pair", nlohmann::json::object()},
      {"transport-stats_1", "transport", {{"selectedCandidatePairId", "ice-candidate-pair_1"}}},
      {"rtp-remote-inbound-stream-stats_5", "remote-inbound-rtp", {{"roundTripTime", 0.0421}, {"kind", "audio"}}},
      {"rtp-remote-inbound-stream-stats_6", "remote-inbound-rtp", {{"roundTripTime", 0.0}, {"kind", "video"}}},
      {"rtp-inbound-stream-stats_1001", "inbound-rtp", {{"ssrc", 1001}, {"kind", "audio"}, {"packetsReceived", 10}}},
      {"rtp-inbound-stream-stats_2002", "inbound-rtp", {{"ssrc", 2002}, {"kind", "audio"}, {"packetsReceived", 30}}},
  };
}

TEST(WebrtcbinStats, ComeOutInTheShapeOfTheW3cModel) {
  std::vector<StatsReport> reports = webrtcbinReports();
  // The first list is what is sent and ends up in the appended media-source; the second is what is
  // received. The three numbers are level, energy and duration.
  const StatsContext context{kRemoteSdp, {{"mic", "0", 0.25, 1.5, 10.0}}, {{"remote-1", "0", 0.5, 2.5, 9.0}}};
  completeWebrtcbinStats(reports, context);

  EXPECT_EQ(reports[0].type, "local-candidate");
  EXPECT_EQ(reports[1].type, "remote-candidate");
  // The transport names pair 1 as selected, so that pair gets the state and the round trip: the
  // larger of 0.0421 and 0.0.
  EXPECT_EQ(reports[2].values["state"], "succeeded");
  EXPECT_EQ(reports[2].values["nominated"], true);
  EXPECT_DOUBLE_EQ(reports[2].values["currentRoundTripTime"].get<double>(), 0.0421) << "seconds, the larger measured";
  EXPECT_FALSE(reports[3].values.contains("currentRoundTripTime")) << "not the selected pair";
  EXPECT_EQ(reports[7].values["kind"], "audio");
  EXPECT_EQ(reports[7].values["mid"], "0");
  EXPECT_DOUBLE_EQ(reports[7].values["audioLevel"].get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(reports[7].values["totalAudioEnergy"].get<double>(), 2.5);
  EXPECT_DOUBLE_EQ(reports[7].values["totalSamplesDuration"].get<double>(), 9.0);
  EXPECT_EQ(reports[8].values["kind"], "video") << "a bundled video stream";
  EXPECT_FALSE(reports[8].values.contains("audioLevel"));
  // Nine reports went in and one was appended; stopping here keeps the next lines from reading
  // past the end.
  ASSERT_EQ(reports.size(), 10u);
  EXPECT_EQ(reports[9].type, "media-source");
  EXPECT_EQ(reports[9].values["kind"], "audio");
  EXPECT_DOUBLE_EQ(reports[9].values["audioLevel"].get<double>(), 0.25);
}

TEST(WebrtcbinStats, APeerWithoutSsrcsStillGetsItsOneReceivedLevelAndNoPairMeansNoRoundTrip) {
  std::vector<StatsReport> reports = {
      {"rtp-inbound-stream-stats_9", "inbound-rtp", {{"ssrc", 9}, {"kind", "audio"}}},
      {"transport-stats_1", "transport", nlohmann::json::object()},
      {"ice-candidate-pair_1", "candidate-pair", nlohmann::json::object()},
      {"rtp-remote-inbound-stream-stats_5", "remote-inbound-rtp", {{"roundTripTime", 0.01}}},
  };
  // No SSRC line maps 9 to a mid, but one audio stream and one received level leave a single
  // possible match.
  completeWebrtcbinStats(reports, {"v=0\r\nm=audio 9 RTP 111\r\na=mid:0\r\n", {}, {{"remote-1", "0", 0.3, 0, 0}}});
  EXPECT_DOUBLE_EQ(reports[0].values["audioLevel"].get<double>(), 0.3);
  EXPECT_FALSE(reports[2].values.contains("currentRoundTripTime"));
}

}  // namespace
}  // namespace quatrima::media
