// A frame with a list whose items were written as JSON text before: the same bytes as the frame
// of the message holding that list, so items written off the loop change nothing on the wire.
#include <gtest/gtest.h>

#include "app/services/client/core/outgoing_frame.h"

namespace quatrima::test {
namespace {

using ordered = nlohmann::ordered_json;

TEST(OutgoingFrameWithWrittenList, WritesTheBytesOfTheWholeMessage) {
  EnvelopeRules rules;
  rules.keepCapabilitiesOf("ownCapabilities");
  const ordered shares = ordered::parse(
      R"([{"userId":"ayşe \"a\"","recipientKeyId":"k1","wrapped":"w-1"},{"userId":"b\\n","recipientKeyId":"k2","wrapped":"w\u00012"}])");
  struct Case {
    const char* name;
    ordered message;
  };
  const std::vector<Case> cases = {
      {"type leads, capabilities added",
       ordered::parse(R"({"channelId":"c","type":"createChannelEpoch","epoch":2,"sharerKeyId":"ş"})")},
      {"given capabilities extended", ordered::parse(R"({"type":"x","capabilities":{"video":true},"a":[1,{"b":null}]})")},
      {"capabilities of its own kept in place", ordered::parse(R"({"type":"ownCapabilities","capabilities":["cs2"],"z":1})")},
      {"no type", ordered::parse(R"({"a":"\"quoted\"","ünicode key":true})")},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    for (const ordered& list : {shares, ordered::array()}) {
      ordered whole = test.message;
      whole["shares"] = list;
      const std::optional<std::string> expected = frameText(whole, rules);
      ASSERT_TRUE(expected.has_value());
      std::vector<std::string> items;
      for (const ordered& item : list) items.push_back(item.dump());
      EXPECT_EQ(frameText(test.message, WrittenJsonList{"shares", items}, rules), expected);
    }
  }
}

TEST(OutgoingFrameWithWrittenList, GivesNothingForWhatCannotBeSent) {
  const EnvelopeRules rules;
  // The key twice would be two members of one name in the text.
  EXPECT_FALSE(frameText(ordered::parse(R"({"type":"x","shares":[]})"), WrittenJsonList{"shares", {}}, rules));
  EXPECT_FALSE(frameText(ordered::array(), WrittenJsonList{"shares", {}}, rules));
  EXPECT_FALSE(frameText(ordered{{"type", "x"}, {"bad", "\xff"}}, WrittenJsonList{"shares", {}}, rules));
}

}  // namespace
}  // namespace quatrima::test
