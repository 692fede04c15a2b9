// The client's dependency direction, read from the include lines: core <- modules <- facade. No
// file under app/services/client/ includes the facade, the core includes no module, and a module
// includes no other module (modules meet through the core's ports, wired by the facade, and only
// the facade can rewire them).
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/services/client/outbox/outbox_module.h"
#include "app/services/client/rooms/rooms_module.h"
#include "app/services/client/social/social_module.h"
#include "tests/support/include_lines.h"

namespace quatrima {
namespace {

namespace fs = std::filesystem;

using Include = test::IncludeLine;

// A screen holding a module (`client.outbox()`, ...) cannot hand it another encryption: the
// modules that seal or open chats keep that setter for the facade's wiring.
template <class Module>
concept RewiredByAnyone = requires(Module& module, ChatEncryption& encryption) { module.useEncryption(encryption); };
static_assert(!RewiredByAnyone<OutboxModule>);
static_assert(!RewiredByAnyone<RoomsModule>);
static_assert(!RewiredByAnyone<SocialModule>);

std::vector<Include> clientIncludes() {
  const fs::path root = fs::path(QUATRIMA_SOURCE_DIR) / "app/services/client";
  return test::includeLinesUnder(root, root);
}

// The module folder of a path inside the client folder ("rooms/rooms_module.h" or
// "app/services/client/rooms/rooms_module.h" are both "rooms").
std::string moduleOf(std::string path) {
  const std::string prefix = "app/services/client/";
  if (path.rfind(prefix, 0) == 0) path = path.substr(prefix.size());
  return path.substr(0, path.find('/'));
}

TEST(ClientModuleLayout, DependenciesPointFromTheFacadeThroughTheModulesToTheCore) {
  const std::vector<Include> includes = clientIncludes();
  ASSERT_GT(includes.size(), 20u);
  for (const Include& include : includes) {
    SCOPED_TRACE(include.file + " includes " + include.target);
    EXPECT_EQ(include.target.find("app/services/quatrima_client"), std::string::npos);
    if (include.target.rfind("app/services/client/", 0) != 0) continue;
    const std::string from = moduleOf(include.file);
    const std::string to = moduleOf(include.target);
    EXPECT_TRUE(to == "core" || to == from) << "a module reaches another module";
  }
}

}  // namespace
}  // namespace quatrima
