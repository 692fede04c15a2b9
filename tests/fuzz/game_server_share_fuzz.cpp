// Chat texts and pasted console lines read as game-server shares. Whatever is accepted keeps
// every field within its rules (the address and password reach Steam and the preview reaches a
// notification), and its own text form reads back as the same share.
#include <algorithm>
#include <string>

#include "app/models/game_server_share.h"
#include "app/models/text_units.h"
#include "tests/fuzz/fuzz_check.h"

using namespace quatrima;

namespace {

bool allowedIn(std::string_view text, std::string_view symbols) {
  for (char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && symbols.find(c) == std::string_view::npos) return false;
  }
  return true;
}

void checkShare(const GameServerShare& share) {
  using fuzz::check;
  check(!share.name().empty() && utf16Length(share.name()) <= 80, "a share's name has 1 to 80 units");
  check(std::none_of(share.name().begin(), share.name().end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
        "a share's name holds no control character");
  check(!share.host().empty() && share.host().size() <= 253 && allowedIn(share.host(), ".-"),
        "a share's host is letters, digits, dots and hyphens");
  check(share.host().find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos, "a share's host is lower case");
  check(share.port() >= 1 && share.port() <= 65535, "a share's port is 1 to 65535");
  check(share.password().size() <= 128 && allowedIn(share.password(), "_.@!$&*+=~-"),
        "a share's password needs no escaping in a Steam address");
  const std::string text = share.encode();
  check(utf16Length(text) <= 1200, "a share's text form is a share text");
  check(GameServerShare::parse(text) == share, "a share's text form reads back as the same share");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  if (const auto share = GameServerShare::parse(text)) checkShare(*share);
  if (const auto share = GameServerShare::parseConsoleConnect(text)) checkShare(*share);
  // The same bytes behind the prefix, so that the JSON reading is reached without the fuzzer
  // having to find the prefix first.
  const std::string prefixed = std::string(GameServerShare::kTextPrefix) + std::string(text);
  if (const auto share = GameServerShare::parse(prefixed)) checkShare(*share);
  (void)chatNotificationBody(prefixed);
  return 0;
}
