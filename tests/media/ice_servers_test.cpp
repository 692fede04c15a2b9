#include "app/services/media/ice_servers.h"

#include <gtest/gtest.h>

namespace quatrima::media {
namespace {

struct IcePlanCase {
  const char* name;
  const char* servers;  // the list as the server sends it
  std::optional<std::string> stun;
  std::vector<std::string> turn;
  std::vector<std::string> skipped;
};

TEST(IceServerPlan, ReadsTheServersListIntoAgentAddresses) {
  const std::vector<IcePlanCase> cases = {
      {"stun text", R"([{"urls":"stun:stun.example.org:19302"}])", "stun://stun.example.org:19302", {}, {}},
      {"stun without port", R"([{"urls":"stun:stun.example.org"}])", "stun://stun.example.org:3478", {}, {}},
      {"only the first stun", R"([{"urls":["stun:a.example:1","stun:b.example:2"]}])", "stun://a.example:1", {},
       {"stun:b.example:2"}},
      {"turn list with credentials",
       R"([{"urls":["turn:t.example:3478?transport=udp","turns:t.example:443?transport=tcp"],"username":"u","credential":"p"}])",
       std::nullopt,
       {"turn://u:p@t.example:3478?transport=udp", "turns://u:p@t.example:443?transport=tcp"},
       {}},
      {"turns default port", R"([{"urls":"turns:t.example","username":"u","credential":"p"}])", std::nullopt,
       {"turns://u:p@t.example:5349"}, {}},
      {"user and password escaped",
       R"([{"urls":"turn:t.example:3478","username":"1700000000:user@x","credential":"a/b+c=:@?#%"}])", std::nullopt,
       {"turn://1700000000%3Auser%40x:a%2Fb%2Bc%3D%3A%40%3F%23%25@t.example:3478"}, {}},
      {"ipv6 host", R"([{"urls":"turn:[2001:db8::1]:3478","username":"u","credential":"p"}])", std::nullopt,
       {"turn://u:p@[2001:db8::1]:3478"}, {}},
      {"old url key", R"([{"url":"stun:s.example:3478"}])", "stun://s.example:3478", {}, {}},
      {"turn without credentials", R"([{"urls":"turn:t.example:3478"}])", std::nullopt, {}, {"turn:t.example:3478"}},
      {"address smuggling user info", R"([{"urls":"turn:evil@t.example:3478","username":"u","credential":"p"}])",
       std::nullopt, {}, {"turn:evil@t.example:3478"}},
      {"bad port", R"([{"urls":"stun:s.example:34x8"}])", std::nullopt, {}, {"stun:s.example:34x8"}},
      {"other schemes and junk", R"([{"urls":"http://x"},42,"stun:x",{"urls":7}])", std::nullopt, {}, {"http://x"}},
      {"not a list", R"({"urls":"stun:s.example"})", std::nullopt, {}, {}},
  };
  for (const IcePlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const IceServerPlan plan = planIceServers(nlohmann::json::parse(c.servers));
    EXPECT_EQ(plan.stunServer, c.stun);
    EXPECT_EQ(plan.turnServers, c.turn);
    EXPECT_EQ(plan.skipped, c.skipped);
  }
}

TEST(IceServerPlan, RedactedAddressesHideOnlyThePassword) {
  EXPECT_EQ(redactedIceUri("turn://u%40x:secret@t.example:3478?transport=udp"), "turn://u%40x:***@t.example:3478?transport=udp");
  EXPECT_EQ(redactedIceUri("stun://s.example:3478"), "stun://s.example:3478");
}

}  // namespace
}  // namespace quatrima::media
