// One running instance per user: the first start holds a lock in a private per-user folder and
// listens on a Unix socket beside it; a later start of the same user hands its arguments over
// through that socket and ends. Other users cannot reach the socket (the folder is theirs
// alone), and nothing else on the machine can claim it.
//
// Hand-over message: one compact JSON object {"show": bool, "arguments": [strings]}, UTF-8,
// no terminator; the end of the connection ends the message. The first instance reads at most
// kHandOverLimit bytes within kHandOverTimeLimit and never answers.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quatrima::platform {

inline constexpr std::size_t kHandOverLimit = 64 * 1024;
inline constexpr std::chrono::milliseconds kHandOverTimeLimit{5000};
// Connections read at once; further ones wait in the socket's queue until one of these ends.
inline constexpr std::size_t kHandOversInProgress = 8;

// What a received hand-over asks for.
struct HandOver {
  enum class Kind {
    Apply,      // a JSON object: pass `arguments` on; show the window when `show` says so
    Ignore,     // valid JSON that is not an object
    Malformed,  // not UTF-8, not JSON, "arguments" not a list, too large or too slow
  };
  Kind kind = Kind::Malformed;
  bool show = false;  // "show" is exactly true
  std::vector<std::string> arguments;

  // What the first instance does with it: a malformed message shows the window too.
  bool showsWindow() const { return kind == Kind::Malformed || (kind == Kind::Apply && (show || !arguments.empty())); }
};

// Reads one complete message. Elements of "arguments" that are not strings count by their JSON
// text; a missing or null "arguments" is an empty list.
HandOver readHandOver(std::string_view bytes);
// The message a second instance sends.
std::string encodeHandOver(bool show, const std::vector<std::string>& arguments);

// The private folder for the lock and the socket: $XDG_RUNTIME_DIR/quatrima, else the user's
// cache folder's quatrima ($XDG_CACHE_HOME, else ~/.cache). Created with mode 0700; empty when
// it exists but is not a folder of this user that only this user can enter (then no lock is
// possible).
std::filesystem::path privateInstanceFolder();
std::filesystem::path privateInstanceFolderIn(const std::filesystem::path& base);

struct SingleInstanceClaim;

class SingleInstanceServer {
 public:
  using HandOverHandler = std::function<void(const HandOver&)>;

  ~SingleInstanceServer();
  SingleInstanceServer(const SingleInstanceServer&) = delete;
  SingleInstanceServer& operator=(const SingleInstanceServer&) = delete;

  // Starts accepting hand-overs; `handler` runs on the loop once per connection.
  void serve(HandOverHandler handler);
  // Stops listening, removes the socket and releases the lock. Safe to call again.
  void close();

  const std::filesystem::path& socketPath() const { return socketPath_; }

 private:
  friend SingleInstanceClaim claimSingleInstance(const std::filesystem::path& folder);
  struct Impl;
  explicit SingleInstanceServer(std::unique_ptr<Impl> impl, std::filesystem::path socketPath);
  std::unique_ptr<Impl> impl_;
  std::filesystem::path socketPath_;
};

SingleInstanceClaim claimSingleInstance(const std::filesystem::path& folder);

struct SingleInstanceClaim {
  enum class Outcome {
    Holder,           // this process holds the lock; `server` listens
    AnotherInstance,  // another process of this user holds it: hand over and end
    Unavailable,      // no private folder or no lock possible: run without the single-instance rule
  };
  Outcome outcome = Outcome::Unavailable;
  std::unique_ptr<SingleInstanceServer> server;
};

// Sends `message` to the holder in `folder`; false when nobody listens or writing failed.
// Blocks at most a few seconds (the holder never answers, so nothing is read).
bool handOverToRunningInstance(const std::filesystem::path& folder, std::string_view message);

}  // namespace quatrima::platform
