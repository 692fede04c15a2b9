// Which arguments are links, and when a start goes to the tray.
#include <gtest/gtest.h>

#include "app/build_config.h"
#include "app/shell/launch_arguments.h"
#include "app/shell/tray_menu.h"

namespace quatrima {
namespace {

// Each row is a whole argument list. One link that the app would follow is enough to turn a tray
// start into an ordinary one, while an unrelated argument such as --verbose changes nothing. The
// flag is matched with its case, so the upper-case row expects false.
TEST(LaunchArgumentsTest, TrayStartOnlyWithoutALink) {
  // Both links are built on build_config::kWebHost so that they name the host this build is
  // configured for. They differ only in the scheme, which alone decides between false and true in
  // the rows below.
  std::string webJoin = "https://";
  webJoin.append(build_config::kWebHost).append("/join/ABC1234");
  std::string plainJoin = "http://";
  plainJoin.append(build_config::kWebHost).append("/join/ABC1234");
  const struct {
    std::vector<std::string> arguments;
    bool trayStart;
  } cases[] = {
      {{}, false},
      {{"--startup-tray"}, true},
      {{"--startup-tray", "--verbose"}, true},
      {{"--startup-tray", "quatrima://join/ABC1234"}, false},
      {{"--startup-tray", webJoin}, false},
      {{"--startup-tray", "/u/ayse.k"}, false},
      // Only https join links of the service's own hosts count.
      {{"--startup-tray", plainJoin}, true},
      {{"--startup-tray", "https://elsewhere.example/join/ABC1234"}, true},
      {{"--STARTUP-TRAY"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isTrayStart(c.arguments), c.trayStart) << ::testing::PrintToString(c.arguments);
  }
}

TEST(TrayMenuTest, FourItemsWhoseLabelsFollowTheWindowAndTheOverlay) {
  const auto shown = trayMenuItems(true, false);
  // A wrong size has to stop the test here, because the indexed reads below would run past the end
  // of a shorter list.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0], (platform::TrayMenuItem{"toggle-window", "QUATRIMA’i Gizle"}));
  EXPECT_EQ(shown[1], (platform::TrayMenuItem{"overlay", "Overlay’i Aç"}));
  EXPECT_TRUE(shown[2].separator && shown[2].disabled);
  EXPECT_EQ(shown[3], (platform::TrayMenuItem{"exit", "Çıkış"}));
  const auto hidden = trayMenuItems(false, true);
  EXPECT_EQ(hidden[0].label, "QUATRIMA’i Göster");
  EXPECT_EQ(hidden[1].label, "Overlay’i Kapat");
}

}  // namespace
}  // namespace quatrima
