/*
 * Turns chat texts, JSON values and pasted console lines into checked game server shares, and
 * writes shares back as chat text, preview or join address. Both text readers end in fromJson,
 * which alone applies the field rules and calls the private constructor. The writers rely on that:
 * they put host, port and password together without checking or escaping them again.
 */
#include "app/models/game_server_share.h"

#include <regex>

#include "app/models/ascii_case.h"
#include "app/models/json_read.h"
#include "app/models/text_units.h"

namespace quatrima {
namespace {

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool validName(std::string_view raw) {
  // The length is that of the untrimmed name, while the blank test ensures that something is left
  // once fromJson trims it.
  if (utf16Length(raw) > GameServerShare::kMaxNameUnits || isBlank(raw)) return false;
  // In UTF-8 the control characters U+0000..U+001F are exactly the bytes below 0x20.
  for (char c : raw) {
    // Where char is signed, the bytes of a non-ASCII letter are negative and would count as below
    // 0x20 without the cast.
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

bool validHost(std::string_view host) {
  // Bytes can stand for UTF-16 units here because a host that passes is pure ASCII. The empty test
  // also guards front() and back() below.
  if (host.empty() || host.size() > GameServerShare::kMaxHostUnits) return false;
  if (!isAsciiAlnum(host.front()) || !isAsciiAlnum(host.back())) return false;
  if (host.find("..") != std::string_view::npos) return false;
  for (char c : host) {
    if (!isAsciiAlnum(c) && c != '.' && c != '-') return false;
  }
  return true;
}

// Only characters that need no escaping in a Steam address and cannot end a console command.
bool validPassword(std::string_view password) {
  // An empty password passes and means that the server has none.
  if (password.size() > GameServerShare::kMaxPasswordUnits) return false;
  constexpr std::string_view kSymbols = "_.@!$&*+=~-";
  for (char c : password) {
    if (!isAsciiAlnum(c) && kSymbols.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Gives nullptr for a missing key but a valid pointer for a JSON null, so callers test the two
// separately. The pointer refers into `object` and lasts only as long as it does.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::optional<GameServerShare> GameServerShare::fromJson(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const nlohmann::json* game = member(value, "game");
  const nlohmann::json* name = member(value, "name");
  const nlohmann::json* host = member(value, "host");
  const nlohmann::json* port = member(value, "port");
  const nlohmann::json* password = member(value, "password");
  if (game == nullptr || !game->is_string() || game->get_ref<const std::string&>() != "cs2") return std::nullopt;
  if (name == nullptr || !name->is_string() || !validName(name->get_ref<const std::string&>())) return std::nullopt;
  if (host == nullptr || !host->is_string() || !validHost(host->get_ref<const std::string&>())) return std::nullopt;
  // A port written as a text or a real number is refused, not converted.
  if (port == nullptr || !port->is_number_integer()) return std::nullopt;
  const std::optional<std::int64_t> portNumber = json_read::truncatedWhole(*port);
  // The range is tested on the 64-bit value before it is narrowed to int: 4294994311 cast first
  // would typically become 27015 and pass.
  if (!portNumber || *portNumber < 1 || *portNumber > 65535) return std::nullopt;
  // A missing, null or empty password all end as "", so hasPassword() and comparison see a single
  // form.
  std::string passwordText;
  if (password != nullptr && !password->is_null()) {
    if (!password->is_string() || !validPassword(password->get_ref<const std::string&>())) return std::nullopt;
    passwordText = password->get<std::string>();
  }
  // Trimming the name and lowercasing the host make shares that differ only in outer spaces or
  // host case compare equal.
  return GameServerShare(std::string(trimWhitespace(name->get_ref<const std::string&>())),
                         asciiLower(host->get_ref<const std::string&>()), static_cast<int>(*portNumber),
                         std::move(passwordText));
}

std::optional<GameServerShare> GameServerShare::parse(std::string_view text) {
  // Both tests run before any JSON is parsed. The limit covers the whole text, so the 18 units of
  // the prefix leave 1182 for the JSON.
  if (!text.starts_with(kTextPrefix) || utf16Length(text) > kMaxTextUnits) return std::nullopt;
  const std::optional<nlohmann::json> value = json_read::parseDepthLimited(text.substr(kTextPrefix.size()));
  if (!value) return std::nullopt;
  return fromJson(*value);
}

std::optional<GameServerShare> GameServerShare::parseConsoleConnect(std::string_view text) {
  // Caps the input first, as the work of a backtracking regex match can grow steeply with the
  // length of the text.
  if (utf16Length(text) > kMaxConsoleLineUnits) return std::nullopt;
  // connect <host>:<port>, then optionally ; password <secret>, the secret optionally quoted.
  static const std::regex kLine(
      R"re(^\s*connect\s+([a-z0-9.\-]+):([0-9]{1,5})\s*(?:;\s*password\s+"?([^"\s;]*)"?\s*;?)?\s*$)re",
      std::regex::ECMAScript | std::regex::icase);
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(text.begin(), text.end(), match, kLine)) return std::nullopt;
  // The pattern is looser than the share rules, so its parts go through fromJson: "connect
  // a..b:70000" matches, yet is refused for its host and would be for its port. Five digits at
  // most keep stoi from overflowing.
  nlohmann::json value = {{"game", "cs2"},
                          {"name", kConsoleShareName},
                          {"host", match[1].str()},
                          {"port", std::stoi(match[2].str())},
                          {"password", match[3].matched ? match[3].str() : std::string()}};
  return fromJson(value);
}

// An ordered_json keeps the insertion order, where plain json would sort the keys and so change
// the encoded text.
nlohmann::ordered_json GameServerShare::toJson() const {
  nlohmann::ordered_json json;
  json["game"] = "cs2";
  json["name"] = name_;
  json["host"] = host_;
  json["port"] = port_;
  json["password"] = password_;
  return json;
}

// With the replace handler, invalid UTF-8 in a name is written as U+FFFD; the default handler
// would throw.
std::string GameServerShare::encode() const {
  // Compact, non-ASCII characters as they are: the form every client writes and compares.
  return std::string(kTextPrefix) + toJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string GameServerShare::address() const { return host_ + ":" + std::to_string(port_); }

// Tells that a password exists but never shows it.
std::string GameServerShare::preview() const {
  std::string text = "🎮 " + name_ + " · " + address();
  if (hasPassword()) text += " · Şifreli";
  return text;
}

// The password can follow the "/" as it is because validPassword admits no "/", "?", "#" or "%".
std::string GameServerShare::steamConnectUrl() const {
  std::string url = "steam://connect/" + address();
  if (hasPassword()) url += "/" + password_;
  return url;
}

// A text that fails any share rule is shown unchanged, even when it starts with the share prefix.
std::string chatNotificationBody(const std::string& content) {
  const std::optional<GameServerShare> share = GameServerShare::parse(content);
  return share ? share->preview() : content;
}

}  // namespace quatrima
