// Profile links typed, pasted or opened from outside. A link that names a user names a valid
// user name, and the app's own link for that name reads back as the same name.
#include <string>

#include "app/models/profile_links.h"
#include "tests/fuzz/fuzz_check.h"

using namespace quatrima;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzz::check;
  const std::string_view text = fuzz::asText(data, size);
  const LinkHosts hosts{"quatrima.example", "chat.quatrima.example"};

  if (const auto username = parseProfileLink(text, hosts)) {
    check(validProfileUsername(*username), "a parsed link names a valid user name");
    check(parseProfileLink(profileLinkFor(*username, hosts.webHost), hosts) == username,
          "the app's own link for a name reads back as that name");
  }
  if (validProfileUsername(text)) {
    check(parseProfileLink(profileLinkFor(text, hosts.webHost), hosts) == std::string(text),
          "every valid user name survives its own link");
  }
  (void)normalizeFriendUsername(text);
  (void)friendUsernameError(text, "ben");
  return 0;
}
