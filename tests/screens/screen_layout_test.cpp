// The screen side's dependency rules, read from the include lines like the client's module
// layout: only a screen's binding reaches the client, and a view's header pulls in no GTK-free
// header of the client side whose names it does not use.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/include_lines.h"

namespace quatrima {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(QUATRIMA_SOURCE_DIR);

std::string readText(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every include of the app's own headers, as (file, target), both relative to the source root.
std::vector<std::pair<std::string, std::string>> appIncludes() {
  std::vector<std::pair<std::string, std::string>> result;
  for (auto& line : test::includeLinesUnder(kSource / "app", kSource)) {
    result.emplace_back(std::move(line.file), std::move(line.target));
  }
  return result;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool reachesTheClient(const std::string& target) {
  return target == "app/services/quatrima_client.h" || startsWith(target, "app/services/client/");
}

// A binding is a source file directly in an area's folder ("app/screens/chat/room_screen.cpp");
// the shell's reading of the modules for its notices is the shell binding's part in app/shell/.
bool isBinding(const std::string& file) {
  static const std::regex binding(R"re(^app/screens/[a-z_]+/[a-z_]+\.cpp$)re");
  if (startsWith(file, "app/screens/screen_kit/") || startsWith(file, "app/screens/routes/")) return false;
  return std::regex_match(file, binding) || file == "app/shell/shell_client_facts.cpp";
}

// Files the client itself and the entry that creates it are made of.
bool isClientSide(const std::string& file) {
  return startsWith(file, "app/services/") || startsWith(file, "app/main/");
}

bool isViewHeader(const std::string& file) {
  static const std::regex view(R"re(^app/(screens/([a-z_]+/)*views|screens/screen_kit|components)/[a-z_]+\.h$)re");
  return std::regex_match(file, view);
}

// The names a header declares at its own level: classes, structs, enums, aliases and functions.
std::set<std::string> declaredNames(const fs::path& header) {
  const std::regex declaration(
      R"re((?:^|\n)(?:class|struct|enum class|enum|using)\s+(\w+)|(?:^|\n)(?=[A-Za-z])[\w:<>,&* ]+?\s[&*]?(\w+)\()re");
  const std::string text = readText(header);
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration); it != std::sregex_iterator(); ++it) {
    for (int group : {1, 2}) {
      if ((*it)[group].matched) names.insert((*it)[group]);
    }
  }
  return names;
}

bool usesAnyOf(const std::string& text, const std::set<std::string>& names) {
  for (const std::string& name : names) {
    const std::regex word("\\b" + name + "\\b");
    if (std::regex_search(text, word)) return true;
  }
  return false;
}

TEST(ScreenLayout, OnlyABindingReachesTheClientFacadeOrItsModules) {
  const auto includes = appIncludes();
  ASSERT_GT(includes.size(), 100u);
  int bindingsReaching = 0;
  for (const auto& [file, target] : includes) {
    if (!reachesTheClient(target) || isClientSide(file)) continue;
    SCOPED_TRACE(file + " includes " + target);
    EXPECT_TRUE(isBinding(file)) << "only a screen's binding holds the client";
    ++bindingsReaching;
  }
  EXPECT_GT(bindingsReaching, 3) << "the bindings were not found where this check looks";
}

TEST(ScreenLayout, AViewHeaderIncludesOnlyClientSideHeadersWhoseNamesItUses) {
  const auto includes = appIncludes();
  int viewHeaders = 0;
  std::set<std::string> seen;
  for (const auto& [file, target] : includes) {
    if (!isViewHeader(file)) continue;
    if (seen.insert(file).second) ++viewHeaders;
    const bool clientSide = startsWith(target, "app/services/") || startsWith(target, "app/platform/") ||
                            startsWith(target, "app/models/");
    if (!clientSide) continue;
    SCOPED_TRACE(file + " includes " + target);
    EXPECT_FALSE(reachesTheClient(target)) << "a view takes plain values and callbacks, never the client";
    const std::string text = readText(kSource / file);
    EXPECT_TRUE(usesAnyOf(text, declaredNames(kSource / target))) << "the view uses nothing the header declares";
  }
  EXPECT_GT(viewHeaders, 10) << "the view headers were not found where this check looks";
}

}  // namespace
}  // namespace quatrima
