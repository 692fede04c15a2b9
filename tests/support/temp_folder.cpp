/*
 * Creates a uniquely named folder and deletes it with its contents on destruction, ignoring
 * failures to delete.
 */
#include "tests/support/temp_folder.h"

#include <stdexcept>
#include <system_error>
#include <vector>

#include <stdlib.h>

namespace quatrima::test {

TempFolder::TempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy, and
  // path_ is read from that.
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed for " + pattern);
  }
  path_ = buffer.data();
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace quatrima::test
