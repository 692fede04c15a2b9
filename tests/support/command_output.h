// Helper commands of the tests (xdotool, ImageMagick): their standard output, with a time
// limit, so a command stuck on a busy X server fails the test with its name instead of hanging.
#pragma once

#include <chrono>
#include <source_location>
#include <string>
#include <vector>

namespace quatrima::test {

// Empty when the command cannot start or produced nothing; a command still running after
// `limit` is stopped and the test fails, naming it.
std::string commandOutput(const std::vector<std::string>& argv, std::chrono::seconds limit = std::chrono::seconds(60),
                          std::source_location where = std::source_location::current());

}  // namespace quatrima::test
