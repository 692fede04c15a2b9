/*
 * Drives sound servers from the tests by running pactl and pulseaudio as child processes and
 * judging them by exit status and printed text. The private server and the hanging-up listener
 * each get a temporary folder whose socket path becomes their address, and ScopedSoundServer puts
 * such an address into PULSE_SERVER. Child processes inherit that variable, so the module, stream
 * and availability helpers talk to whichever server it names when they are called. A module must
 * therefore be unloaded while the variable still names the server that loaded it.
 */
#include "audio/pulse_session.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace quatrima::test {
namespace {

// Runs a shell command and gives its output and whether it succeeded.
std::pair<bool, std::string> run(const std::string& command) {
  // `timeout` takes a program, not a shell assignment, so callers set variables through `env`. A
  // command still running after 60 s is ended and counts as failed, because its exit status is not
  // 0.
  std::string output;
  // Bounded like every wait in a test: a stuck sound server must not hang the run.
  FILE* pipe = popen(("timeout -k 5 60 " + command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return {false, output};
  std::array<char, 4096> buffer{};
  while (const std::size_t got = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), got);
  return {pclose(pipe) == 0, output};
}

// A folder of its own under /tmp; empty when none could be made.
std::string makeFolder(const char* stem) {
  std::string pattern = std::string("/tmp/") + stem + ".XXXXXX";
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// Asks `check` every 50 ms until it holds, for at most 10 s.
bool within10s(const std::function<bool()>& check) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The check runs before the clock is read, so it is tried at least once, and a slow check can
  // carry the wait past the deadline.
  while (!check()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(50'000);
  }
  return true;
}

}  // namespace

PrivateSoundServer::PrivateSoundServer() : folder_(makeFolder("quatrima-sound")) {}

PrivateSoundServer::~PrivateSoundServer() {
  if (folder_.empty()) return;
  stop();
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

bool PrivateSoundServer::start() {
  if (folder_.empty()) return false;
  // The unnamed stream is closed at the end of this statement, so the script is completely on disk
  // before pulseaudio reads it.
  std::ofstream(folder_ + "/pulse.pa") << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << folder_
                                       << "/native\nload-module module-null-sink sink_name=private_sink\n";
  // Its own runtime folder keeps its pid file apart from the session's server, and without the
  // session bus it does not ask for the bus name the session's server holds.
  run("env -u DBUS_SESSION_BUS_ADDRESS PULSE_RUNTIME_PATH=" + folder_ + "/runtime pulseaudio -n -F " + folder_ +
      "/pulse.pa --daemonize=yes --use-pid-file=yes --exit-idle-time=-1 >/dev/null");
  // The launch command's own result is not used: the server counts as started once a client gets
  // an answer on its socket.
  return within10s([&] { return run("env PULSE_SERVER=" + address() + " pactl info").first; });
}

bool PrivateSoundServer::stop() {
  if (folder_.empty()) return true;
  run("env PULSE_RUNTIME_PATH=" + folder_ + "/runtime pulseaudio --kill");
  return within10s([&] { return !run("env PULSE_SERVER=" + address() + " pactl info").first; });
}

HangingUpSoundServer::HangingUpSoundServer() {
  const std::string folder = makeFolder("quatrima-hangup");
  if (folder.empty()) return;
  // Set before the socket exists, so the destructor removes the folder even when a later step
  // fails.
  path_ = folder + "/native";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener_, 8) != 0) {
    close(listener_);
    listener_ = -1;
    return;
  }
  // The thread gets its own copy of the descriptor and never touches the object.
  hangingUp_ = std::thread([listener = listener_] {
    for (;;) {
      const int connection = accept(listener, nullptr, nullptr);
      if (connection < 0) return;  // shut down
      close(connection);
    }
  });
}

// The order matters: shutdown wakes the blocked accept, join waits for the thread, and only then
// is the descriptor closed, so its number cannot be reused while the thread still accepts on it.
HangingUpSoundServer::~HangingUpSoundServer() {
  if (listener_ >= 0) {
    shutdown(listener_, SHUT_RDWR);  // ends the accept
    if (hangingUp_.joinable()) hangingUp_.join();
    close(listener_);
  }
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path_).parent_path(), ignored);
  }
}

ScopedSoundServer::ScopedSoundServer(const std::string& address) {
  if (const char* previous = std::getenv("PULSE_SERVER")) previous_ = previous;
  use(address);
}

ScopedSoundServer::~ScopedSoundServer() {
  // A variable that was unset before is removed again, not left as an empty string.
  if (previous_) {
    setenv("PULSE_SERVER", previous_->c_str(), 1);
  } else {
    unsetenv("PULSE_SERVER");
  }
}

void ScopedSoundServer::use(const std::string& address) { setenv("PULSE_SERVER", address.c_str(), 1); }

bool pulseAvailable() { return run("pactl info").first; }

PulseModule::PulseModule(const std::string& name, const std::string& arguments) {
  auto [ok, output] = run("pactl load-module " + name + " " + arguments);
  if (!ok) return;
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  // pactl prints the new module's index, so "42\n" is kept as "42". After a failed load index_
  // stays empty, which loaded() reports and unload() skips.
  index_ = output;
}

PulseModule::~PulseModule() { unload(); }

void PulseModule::unload() {
  if (index_.empty()) return;
  run("pactl unload-module " + index_);
  index_.clear();
}

int streamsOfThisProcess(const std::string& kind) {
  // The closing quote keeps process 12 from matching process 123.
  const std::string marker = "application.process.id = \"" + std::to_string(getpid()) + "\"";
  const std::string listing = run("pactl list " + kind).second;
  int count = 0;
  for (std::size_t at = listing.find(marker); at != std::string::npos; at = listing.find(marker, at + 1)) ++count;
  return count;
}

std::string uniqueDeviceName(const std::string& stem) { return stem + "_" + std::to_string(getpid()); }

}  // namespace quatrima::test
