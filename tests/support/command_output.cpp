/*
 * Runs a helper command under coreutils' `timeout`, captures its standard output and blocks the
 * calling thread until it ends. Exit status 124 becomes a test failure at the caller's source
 * location; other exit codes go unreported.
 */
#include "tests/support/command_output.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "tests/test_watchdog.h"

namespace quatrima::test {

std::string commandOutput(const std::vector<std::string>& argv, std::chrono::seconds limit, std::source_location where) {
  if (argv.empty()) return {};
  // coreutils' timeout ends the command (and kills it 5 s later if it ignores that): exit 124.
  const std::string seconds = std::to_string(limit.count());
  // The pointers borrow from `seconds` and `argv`, so both must stay unchanged until the spawn.
  // {"xdotool", "key"} with 60 s becomes `timeout -k 5 60 xdotool key`.
  std::vector<const char*> raw{"timeout", "-k", "5", seconds.c_str()};
  for (const auto& a : argv) raw.push_back(a.c_str());
  raw.push_back(nullptr);
  WaitingFor note("command " + argv.front(), where);
  g_autoptr(GSubprocess) process = g_subprocess_newv(
      raw.data(), GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), nullptr);
  if (process == nullptr) return {};
  g_autofree char* out = nullptr;
  g_subprocess_communicate_utf8(process, nullptr, nullptr, &out, nullptr, nullptr);
  if (g_subprocess_get_if_exited(process) && g_subprocess_get_exit_status(process) == 124) {
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "`" << argv.front() << "` was still running after " << limit.count() << " s and was stopped";
  }
  // `out` stays null when reading the output failed, and a std::string must not be built from
  // null.
  return out != nullptr ? out : "";
}

}  // namespace quatrima::test
