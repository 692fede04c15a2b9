// The include lines of the project's own headers in the sources under a folder, for the checks
// that read the direction of dependencies from them.
#pragma once

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace quatrima::test {

struct IncludeLine {
  std::string file;    // relative to the folder the paths are given against
  std::string target;  // as written between the quotes
};

// Every `#include "..."` of the .h and .cpp files under `folder`, their paths relative to `base`.
inline std::vector<IncludeLine> includeLinesUnder(const std::filesystem::path& folder,
                                                  const std::filesystem::path& base) {
  const std::regex includeLine(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<IncludeLine> result;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".h" && extension != ".cpp") continue;
    std::ifstream in(entry.path());
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
      if (std::regex_search(line, match, includeLine)) {
        result.push_back({std::filesystem::relative(entry.path(), base).generic_string(), match[1]});
      }
    }
  }
  return result;
}

}  // namespace quatrima::test
