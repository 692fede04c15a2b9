// A CS2 game server shared in chat. It travels as an ordinary chat text, "QUATRIMA-SERVER:1:"
// followed by compact JSON, which every client checks strictly before it shows a server card,
// lets a room message pass without channel encryption, or offers to join the server. The text
// may come from anyone, so every field is held to a narrow character set: the password ends up
// in a Steam address and the host in a console command.
//
// All lengths count UTF-16 code units, as the other clients count them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quatrima {

class GameServerShare {
 public:
  static constexpr std::string_view kTextPrefix = "QUATRIMA-SERVER:1:";
  // A longer chat text is never a share, whatever its JSON says.
  static constexpr std::size_t kMaxTextUnits = 1200;
  static constexpr std::size_t kMaxNameUnits = 80;
  static constexpr std::size_t kMaxHostUnits = 253;
  static constexpr std::size_t kMaxPasswordUnits = 128;
  static constexpr std::size_t kMaxConsoleLineUnits = 300;
  // The name a share read from a console line gets.
  static constexpr std::string_view kConsoleShareName = "CS2 sunucusu";

  // The share a decoded JSON value describes, or nothing when any rule is broken: "game" is
  // "cs2"; "name" 1–80 units after trimming (80 before), no control character; "host" letters,
  // digits, "." and "-", first and last a letter or digit, no "..", at most 253; "port" a JSON
  // integer 1–65535; "password" missing, null or at most 128 of letters, digits and _.@!$&*+=~-.
  static std::optional<GameServerShare> fromJson(const nlohmann::json& value);
  // The share in a chat text, or nothing (wrong prefix, over 1200 units, not JSON, a broken rule).
  static std::optional<GameServerShare> parse(std::string_view text);
  // The share a pasted console line "connect host:port; password secret" describes, or nothing.
  static std::optional<GameServerShare> parseConsoleConnect(std::string_view text);

  // {"game", "name", "host", "port", "password"} in this order; "password" is "" without one.
  nlohmann::ordered_json toJson() const;
  // The chat text form; parse(encode()) gives this share back.
  std::string encode() const;
  // host:port, the port in decimal.
  std::string address() const;
  // "🎮 <name> · <address>", with " · Şifreli" when the share has a password: the one-line text
  // of a desktop notification about a message that holds the share.
  std::string preview() const;
  // "steam://connect/<address>", with "/<password>" when there is one; the allowed characters
  // need no escaping.
  std::string steamConnectUrl() const;

  const std::string& name() const { return name_; }
  const std::string& host() const { return host_; }
  int port() const { return port_; }
  const std::string& password() const { return password_; }
  bool hasPassword() const { return !password_.empty(); }

  bool operator==(const GameServerShare&) const = default;

 private:
  GameServerShare(std::string name, std::string host, int port, std::string password)
      : name_(std::move(name)), host_(std::move(host)), port_(port), password_(std::move(password)) {}

  std::string name_;
  std::string host_;
  int port_ = 0;
  std::string password_;
};

// The body of a desktop notification about a chat message: a share's preview, else the text.
std::string chatNotificationBody(const std::string& content);

}  // namespace quatrima
