// What the runner lets a file preview show and where its views go.
#include "runner/web_view_rules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace web_view_rules {
namespace {

// Used in accepted and refused addresses alike, so a refusal comes from the part a case changes
// and not from the path.
const std::string kFile = "/chat-files/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0/view";

// An address passes only when its scheme, host and port all match one listed origin, its path is a
// file's view page and its query is a ticket alone.
TEST(PreviewAddresses, OnlyAViewPageOfOurServerWithItsTicket) {
  // Ports are spelled out here, so an https address without one has to be compared as port 443.
  const std::vector<Origin> ours = {{"https", "chat.quatrima.example", 443}, {"http", "127.0.0.1", 8765}};
  struct Case {
    std::string address;
    bool allowed;
  };
  // The length limits count the whole query: "ticket=" is 7 bytes and refused, one more character
  // makes 8 and passes. At the other end 7 + 8185 = 8192 passes and 7 + 8186 = 8193 does not.
  // Letter case is ignored in the scheme but not in the file id.
  const Case cases[] = {
      {"https://chat.quatrima.example" + kFile + "?ticket=a", true},
      {"https://chat.quatrima.example:443" + kFile + "?ticket=abc", true},
      {"HTTPS://chat.quatrima.example" + kFile + "?ticket=abc", true},
      {"http://127.0.0.1:8765" + kFile + "?ticket=abc", true},
      {"https://chat.quatrima.example" + kFile + "?ticket=", false},  // 7 bytes
      {"https://chat.quatrima.example" + kFile + "?ticket=" + std::string(8186, 'a'), false},  // 8193 bytes
      {"https://chat.quatrima.example" + kFile + "?ticket=" + std::string(8185, 'a'), true},
      {"https://chat.quatrima.example" + kFile + "?ticket=a&download=1", false},
      {"https://chat.quatrima.example" + kFile + "?download=1", false},
      {"https://chat.quatrima.example" + kFile + "?ticket=a#x", false},
      {"https://chat.quatrima.example" + kFile, false},
      {"https://chat.quatrima.example/chat-files/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0/view?ticket=a", false},
      {"https://chat.quatrima.example/chat-files/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0/content?ticket=a", false},
      {"https://chat.quatrima.example/chat-files/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0/view/x?ticket=a", false},
      {"http://chat.quatrima.example" + kFile + "?ticket=a", false},
      {"https://chat.quatrima.example:8443" + kFile + "?ticket=a", false},
      {"https://user@chat.quatrima.example" + kFile + "?ticket=a", false},
      {"https://chat.quatrima.example.evil" + kFile + "?ticket=a", false},
      {"http://127.0.0.1:8766" + kFile + "?ticket=a", false},
      {"file://" + kFile + "?ticket=a", false},
      {"not an address", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // The address is cut to 120 characters because two cases carry tickets of over 8000.
    EXPECT_EQ(previewAddressAllowed(c.address, ours), c.allowed) << c.address.substr(0, 120);
  }
}

// wss maps to https and ws to http. A missing port becomes the scheme's default, and a path such
// as /socket is dropped. An address that is not a socket address gives no origin.
TEST(PreviewAddresses, TheServersWebOriginComesFromItsSocketAddress) {
  EXPECT_EQ(webOriginOfServer("wss://chat.quatrima.example"), (Origin{"https", "chat.quatrima.example", 443}));
  EXPECT_EQ(webOriginOfServer("ws://127.0.0.1:8765/socket"), (Origin{"http", "127.0.0.1", 8765}));
  EXPECT_EQ(webOriginOfServer("https://chat.quatrima.example"), std::nullopt);
  EXPECT_EQ(webOriginOfServer(""), std::nullopt);
}

// What the runner answers before the web engine is loaded rests on these two.
TEST(ChannelCalls, NameAViewAndAskForAPreviewOfOurServerOnly) {
  using qtk::EncodableMap;
  using qtk::EncodableValue;
  // An id may arrive as a 64-bit or a 32-bit integer; both give the same result.
  EXPECT_EQ(viewIdOf(EncodableValue(EncodableMap{{"id", std::int64_t{7}}})), 7);
  EXPECT_EQ(viewIdOf(EncodableValue(EncodableMap{{"id", std::int32_t{1}}})), 1);
  // Ids start at 1, so zero and negatives name no view. A double is refused even when whole, and
  // so is a bare number outside a map.
  for (const EncodableValue& refused : {EncodableValue(EncodableMap{{"id", std::int64_t{0}}}),
                                        EncodableValue(EncodableMap{{"id", std::int64_t{-3}}}),
                                        EncodableValue(EncodableMap{{"id", 7.0}}),
                                        EncodableValue(EncodableMap{{"id", std::string("7")}}),
                                        EncodableValue(EncodableMap{}), EncodableValue(std::int64_t{7}), EncodableValue()}) {
    EXPECT_EQ(viewIdOf(refused), std::nullopt) << refused.kindName();
  }

  const std::vector<Origin> ours = {{"http", "127.0.0.1", 8765}};
  const std::string page = "http://127.0.0.1:8765" + kFile + "?ticket=abcdefgh";
  // The id stays valid throughout, so each refusal below comes from the url or the filePreview
  // flag.
  auto create = [](EncodableValue url, EncodableValue preview) {
    return EncodableValue(EncodableMap{{"id", std::int64_t{1}}, {"url", url}, {"filePreview", preview}});
  };
  EXPECT_EQ(previewToCreate(create(page, true), ours), page);
  EXPECT_EQ(previewToCreate(create(page, false), ours), std::nullopt);  // a music page: not in this build
  EXPECT_EQ(previewToCreate(create(page, EncodableValue()), ours), std::nullopt);
  // The flag must be a real boolean; the integer 1 does not count as true.
  EXPECT_EQ(previewToCreate(create(page, std::int64_t{1}), ours), std::nullopt);
  EXPECT_EQ(previewToCreate(create("http://127.0.0.1:8766" + kFile + "?ticket=abcdefgh", true), ours), std::nullopt);
  EXPECT_EQ(previewToCreate(create(EncodableValue(), true), ours), std::nullopt);
  EXPECT_EQ(previewToCreate(EncodableValue(), ours), std::nullopt);
}

// Leaving the preview takes both a user's click, passed as the second argument, and an http or
// https address.
TEST(PreviewNavigation, OnlyAUsersClickOnAWebLinkLeavesForTheBrowser) {
  EXPECT_EQ(outsideNavigation("https://example.org/a", true), OutsideNavigation::openOnDesktop);
  EXPECT_EQ(outsideNavigation("http://example.org/a", true), OutsideNavigation::openOnDesktop);
  // Same address as the first case: without a click the page cannot open the browser by itself.
  EXPECT_EQ(outsideNavigation("https://example.org/a", false), OutsideNavigation::refuse);
  // All of these are refused despite the click. The last has an accepted scheme and fails for the
  // user name and password in it.
  for (const char* other : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,x", "mailto:a@b.c",
                            "ftp://example.org/x", "https://user:pw@example.org/"}) {
    EXPECT_EQ(outsideNavigation(other, true), OutsideNavigation::refuse) << other;
  }
}

TEST(ViewBounds, ReadsFloatingPointWithinTheWindowAndAVisibility) {
  // y and height are the same in every case; the height of 20.9 must come out as 20.
  auto args = [](qtk::EncodableValue x, qtk::EncodableValue width, qtk::EncodableValue visible) {
    return qtk::EncodableValue(qtk::EncodableMap{{"x", x}, {"y", 10.0}, {"width", width}, {"height", 20.9}, {"visible", visible}});
  };
  // Fractions are cut off, not rounded: 5.7 becomes 5 and 100.2 becomes 100.
  EXPECT_EQ(readBounds(args(5.7, 100.2, true)), (Bounds{5, 10, 100, 20, true}));
  // No area: stored as 1 wide and hidden.
  EXPECT_EQ(readBounds(args(0.0, 0.0, true)), (Bounds{0, 10, 1, 20, false}));
  // 32768 is the largest value accepted. 32768.5 is refused although cutting it would give 32768,
  // so the range applies to the value as received.
  EXPECT_EQ(readBounds(args(32768.0, 32768.0, false)), (Bounds{32768, 10, 32768, 20, false}));
  EXPECT_EQ(readBounds(args(32768.5, 10.0, true)), std::nullopt);
  EXPECT_EQ(readBounds(args(-1.0, 10.0, true)), std::nullopt);
  // NaN compares false with everything, so a check that only looks for values below or above the
  // range would let it through.
  EXPECT_EQ(readBounds(args(std::nan(""), 10.0, true)), std::nullopt);
  EXPECT_EQ(readBounds(args(qtk::EncodableValue(std::int32_t{5}), 10.0, true)), std::nullopt);
  // Visibility has no default: null makes the whole call invalid.
  EXPECT_EQ(readBounds(args(5.0, 10.0, qtk::EncodableValue())), std::nullopt);
  EXPECT_EQ(readBounds(qtk::EncodableValue()), std::nullopt);
}

}  // namespace
}  // namespace web_view_rules
