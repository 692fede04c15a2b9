#include "audio/pulse_session.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <sstream>

namespace quatrima::test {
namespace {

// Runs a shell command and gives its output and whether it succeeded.
std::pair<bool, std::string> run(const std::string& command) {
  std::string output;
  // Bounded like every wait in a test: a stuck sound server must not hang the run.
  FILE* pipe = popen(("timeout -k 5 60 " + command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return {false, output};
  std::array<char, 4096> buffer{};
  while (const std::size_t got = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), got);
  return {pclose(pipe) == 0, output};
}

}  // namespace

bool pulseAvailable() { return run("pactl info").first; }

PulseModule::PulseModule(const std::string& name, const std::string& arguments) {
  auto [ok, output] = run("pactl load-module " + name + " " + arguments);
  if (!ok) return;
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  index_ = output;
}

PulseModule::~PulseModule() { unload(); }

void PulseModule::unload() {
  if (index_.empty()) return;
  run("pactl unload-module " + index_);
  index_.clear();
}

int streamsOfThisProcess(const std::string& kind) {
  const std::string marker = "application.process.id = \"" + std::to_string(getpid()) + "\"";
  const std::string listing = run("pactl list " + kind).second;
  int count = 0;
  for (std::size_t at = listing.find(marker); at != std::string::npos; at = listing.find(marker, at + 1)) ++count;
  return count;
}

std::string uniqueDeviceName(const std::string& stem) { return stem + "_" + std::to_string(getpid()); }

}  // namespace quatrima::test
